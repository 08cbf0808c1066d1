#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/chat_conversation_member.h"

namespace tovan {

// One conversation as the server lists it (list pages, detail, pin, group answers, member additions).
struct ChatConversationListItem {
  QString id;
  QString title;
  QString type;
  bool isOwner = false;
  bool isAvailable = false;
  std::optional<QString> unavailableReason;
  QList<ChatConversationMember> members;
  QStringList groupAvatarUrls;
  std::optional<QString> peerUserId;
  QString source;
  QString avatarUrl;
  QString lastMessagePreview;
  QString lastMessageSenderName;
  Instant updatedAt;
  qint64 unreadCount = 0;
  qint64 unreadMentionCount = 0;
  // Whether the answer carried "unread_mention_count" / "is_pinned" at all.
  bool hasUnreadMentionCount = false;
  bool isPinned = false;
  std::optional<Instant> pinnedAt;
  bool hasPinnedState = false;

  // Lenient. Throws FormatException "Invalid conversation payload" without a usable "id", FormatException
  // "Invalid unread_mention_count" when that key holds anything but an integer of at least 0, and TypeError
  // when "members" is not a list or null or "unread_count" is not a number or null. Without "updated_at" and
  // "last_message"."created_at" the update time is now, in UTC, from the default clock.
  static ChatConversationListItem fromJson(const JsonObject& json);
  // The item's own keys (presence flags are not written).
  JsonObject toJson() const;

  friend bool operator==(const ChatConversationListItem&, const ChatConversationListItem&) = default;
};

}  // namespace tovan
