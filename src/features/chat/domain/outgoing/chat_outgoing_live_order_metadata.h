#pragma once

#include <optional>

#include "core/json/json_value.h"

// The live-order mark of a local outgoing message: while the server has given the message no sequence it is
// shown in live order, after the sequenced messages.
namespace tovan {

// A copy of the metadata with "local_outgoing_live_order" = true.
JsonObject attachLocalOutgoingLiveOrder(const JsonObject& metadata);
// True only when the value under "local_outgoing_live_order" is the flag true.
bool hasLocalOutgoingLiveOrder(const std::optional<JsonObject>& metadata);
// The incoming metadata without the mark, which is put back only when the sequence is none or below 1 and the
// local metadata had it; an empty result is none.
std::optional<JsonObject> reconcileLocalOutgoingLiveOrder(const std::optional<JsonObject>& localMetadata,
                                                          const std::optional<JsonObject>& incomingMetadata,
                                                          std::optional<qint64> sequence);

}  // namespace tovan
