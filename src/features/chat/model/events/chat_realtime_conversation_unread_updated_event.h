#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Why a conversation's unread count changed, in index order ("message_created", "mark_read",
// "conversation_removed", "unknown").
enum class ConversationUnreadReason { messageCreated, markRead, conversationRemoved, unknown };

// Payload of "conversation.unread_updated": the account's unread state of one conversation.
struct ChatRealtimeConversationUnreadUpdatedEvent {
  QString conversationId;
  QString userId;  // the account whose view changed
  qint64 unreadCount = 0;
  ConversationUnreadReason reason = ConversationUnreadReason::unknown;
  std::optional<qint64> syncVersion;
  // The watermark: read for "mark_read" (all four) and for a complete "message_created" watermark (all but the
  // first unread id); never for the other reasons. The counts are set whenever the watermark was read.
  std::optional<QString> readThroughMessageId;
  std::optional<QString> firstUnreadMessageId;
  std::optional<qint64> unreadMentionCount;
  std::optional<qint64> stateVersion;

  // Strict. Reads, in order: "reason" ("Invalid unread reason" for an unknown text); "sync_version" when present
  // (never null); "Missing required unread sync_version" for "mark_read" and "conversation_removed" without it;
  // for "message_created" either none or all of "read_through_message_id", "unread_mention_count" and
  // "state_version" ("Incomplete message-created unread watermark"); for "mark_read" the presence of
  // "read_through_message_id", "first_unread_message_id", "unread_mention_count", "state_version"; then
  // "conversation_id", "user_id", "unread_count" and the watermark values (ids text or null, counts integers).
  // Other failures name the key ("Missing account view field: ", "Invalid account view field: ").
  // Throws FormatException.
  static ChatRealtimeConversationUnreadUpdatedEvent fromJson(const JsonObject& json);

  friend bool operator==(const ChatRealtimeConversationUnreadUpdatedEvent&,
                         const ChatRealtimeConversationUnreadUpdatedEvent&) = default;
};

}  // namespace tovan
