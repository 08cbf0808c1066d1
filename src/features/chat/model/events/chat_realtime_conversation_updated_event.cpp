/*
 * Converts the conversation update between its JSON object and the struct, using the same four
 * keys in both directions, so a key renamed in one method must be renamed in the other.
 */
#include "features/chat/model/events/chat_realtime_conversation_updated_event.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

// Braced initializers run in written order, so the first bad key from the top decides which error
// is thrown.
ChatRealtimeConversationUpdatedEvent ChatRealtimeConversationUpdatedEvent::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, QLatin1StringView("conversation_id")),
      .type = strictString(json, QLatin1StringView("type")),
      .lastMessageId = strictString(json, QLatin1StringView("last_message_id")),
      .lastMessageAt = strictInstant(json, QLatin1StringView("last_message_at")),
  };
}

JsonObject ChatRealtimeConversationUpdatedEvent::toJson() const {
  return {
      {QStringLiteral("conversation_id"), conversationId},
      {QStringLiteral("type"), type},
      {QStringLiteral("last_message_id"), lastMessageId},
      {QStringLiteral("last_message_at"), lastMessageAt.toIso8601()},
  };
}

}  // namespace tovan
