#pragma once

#include <QString>

#include "core/json/json_value.h"
#include "core/time/instant.h"

namespace tovan {

// Payload of "conversation.updated".
struct ChatRealtimeConversationUpdatedEvent {
  QString conversationId;
  QString type;
  QString lastMessageId;
  Instant lastMessageAt;

  // All four keys must be texts (TypeError otherwise); "last_message_at" must parse as ISO-8601
  // (FormatException otherwise).
  static ChatRealtimeConversationUpdatedEvent fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const ChatRealtimeConversationUpdatedEvent&,
                         const ChatRealtimeConversationUpdatedEvent&) = default;
};

}  // namespace tovan
