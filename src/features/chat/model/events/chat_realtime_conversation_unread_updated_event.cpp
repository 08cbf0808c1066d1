/*
 * Builds the unread event in two stages. The reason is decoded first because it decides which
 * other keys must be present; those presence rules are settled before the remaining values are
 * read. A payload with several faults therefore reports the one met first in that order, and
 * nothing is returned unless every step passes.
 */
#include "features/chat/model/events/chat_realtime_conversation_unread_updated_event.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_account_view_json.h"

namespace tovan {

using namespace chat_account_view_json;

namespace {

constexpr QLatin1StringView kReason("reason");
constexpr QLatin1StringView kSyncVersion("sync_version");
constexpr QLatin1StringView kUnreadReadThrough("read_through_message_id");
constexpr QLatin1StringView kUnreadFirstUnread("first_unread_message_id");
constexpr QLatin1StringView kUnreadMentionCount("unread_mention_count");
constexpr QLatin1StringView kUnreadStateVersion("state_version");

// Matches the exact text, case included. "unknown" is itself an accepted wire value and not a
// fallback, so an unlisted text throws.
ConversationUnreadReason reasonFromText(const QString& text) {
  if (text == QLatin1StringView("message_created")) return ConversationUnreadReason::messageCreated;
  if (text == QLatin1StringView("mark_read")) return ConversationUnreadReason::markRead;
  if (text == QLatin1StringView("conversation_removed")) return ConversationUnreadReason::conversationRemoved;
  if (text == QLatin1StringView("unknown")) return ConversationUnreadReason::unknown;
  throw FormatException(QStringLiteral("Invalid unread reason"));
}

}  // namespace

ChatRealtimeConversationUnreadUpdatedEvent ChatRealtimeConversationUnreadUpdatedEvent::fromJson(
    const JsonObject& json) {
  ChatRealtimeConversationUnreadUpdatedEvent event;
  event.reason = reasonFromText(requiredText(json, kReason));
  // Guarded by key presence, not by value: a key that holds null still goes to requiredCount and
  // is not treated as left out.
  if (json.contains(kSyncVersion)) event.syncVersion = requiredCount(json, kSyncVersion);
  const bool markRead = event.reason == ConversationUnreadReason::markRead;
  if (!event.syncVersion && (markRead || event.reason == ConversationUnreadReason::conversationRemoved)) {
    throw FormatException(QStringLiteral("Missing required unread sync_version"));
  }

  bool readWatermark = false;
  if (event.reason == ConversationUnreadReason::messageCreated) {
    // Each key present adds 1, so 0 means no watermark and 3 a whole one. With
    // "read_through_message_id" and "state_version" but no mention count the sum is 2, which
    // throws.
    const int present = int(json.contains(kUnreadReadThrough)) + int(json.contains(kUnreadMentionCount)) +
                        int(json.contains(kUnreadStateVersion));
    if (present != 0 && present != 3) {
      throw FormatException(QStringLiteral("Incomplete message-created unread watermark"));
    }
    readWatermark = present == 3;
  } else if (markRead) {
    // Presence of the four keys is checked before any value is read; a null id passes here and is
    // accepted later by nullableText.
    for (const QLatin1StringView key :
         {kUnreadReadThrough, kUnreadFirstUnread, kUnreadMentionCount, kUnreadStateVersion}) {
      requireKey(json, key);
    }
    readWatermark = true;
  }

  event.conversationId = requiredText(json, QLatin1StringView("conversation_id"));
  event.userId = requiredText(json, QLatin1StringView("user_id"));
  event.unreadCount = requiredCount(json, QLatin1StringView("unread_count"));
  // For conversationRemoved and unknown the flag is still false, so watermark keys in the payload
  // are ignored and the four optionals stay empty.
  if (readWatermark) {
    event.readThroughMessageId = nullableText(json, kUnreadReadThrough);
    if (markRead) event.firstUnreadMessageId = nullableText(json, kUnreadFirstUnread);
    event.unreadMentionCount = requiredCount(json, kUnreadMentionCount);
    event.stateVersion = requiredCount(json, kUnreadStateVersion);
  }
  return event;
}

}  // namespace tovan
