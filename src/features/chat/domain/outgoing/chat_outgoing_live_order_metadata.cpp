/*
 * Keeps one boolean flag in message metadata: it is set on a local message, read back, and carried
 * over when incoming metadata replaces the local one, until a sequence of 1 or more ends it.
 */
#include "features/chat/domain/outgoing/chat_outgoing_live_order_metadata.h"

#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

using chat_metadata_keys::kLocalOutgoingLiveOrder;

JsonObject attachLocalOutgoingLiveOrder(const JsonObject& metadata) {
  JsonObject result = metadata;
  result.insert(kLocalOutgoingLiveOrder, true);
  return result;
}

bool hasLocalOutgoingLiveOrder(const std::optional<JsonObject>& metadata) {
  return metadata && metadata->value(kLocalOutgoingLiveOrder).isTrue();
}

std::optional<JsonObject> reconcileLocalOutgoingLiveOrder(const std::optional<JsonObject>& localMetadata,
                                                          const std::optional<JsonObject>& incomingMetadata,
                                                          std::optional<qint64> sequence) {
  JsonObject result = incomingMetadata.value_or(JsonObject());
  // Removing the flag first means an incoming copy cannot set it: sequence 7 leaves it out, while
  // with sequence 0 the local metadata alone decides.
  result.remove(QString(kLocalOutgoingLiveOrder));
  if ((!sequence || *sequence < 1) && hasLocalOutgoingLiveOrder(localMetadata)) {
    result.insert(kLocalOutgoingLiveOrder, true);
  }
  if (result.isEmpty()) return std::nullopt;
  return result;
}

}  // namespace tovan
