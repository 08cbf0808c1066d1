#pragma once

#include <QList>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting.h"
#include "features/chat/model/message_mention_target.h"

// The "local_outgoing_agent_target" mark of a local outgoing message, and the mention targets of a message.
namespace tovan {

// A copy of the metadata with the mark: an empty map, holding "mentions" when there is at least one target.
JsonObject attachLocalOutgoingTargeting(const QList<MessageMentionTarget>& targets, const JsonObject& metadata);
// The targeting stored in the mark; the empty targeting when the mark is not a map. Malformed mentions are
// skipped, a malformed agent context reads as none.
ChatOutgoingTargeting readLocalOutgoingTargeting(const std::optional<JsonObject>& metadata);
// None stays none; metadata without the mark is returned unchanged; otherwise a copy without it, none when
// nothing else is left.
std::optional<JsonObject> removeLocalOutgoingTargeting(const std::optional<JsonObject>& metadata);
// The well-formed entries of the server's "mentions" list, in order.
QList<MessageMentionTarget> readMessageMentionTargets(const std::optional<JsonObject>& metadata);

}  // namespace tovan
