#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// One member of a group conversation, a user or an agent.
struct ChatConversationMember {
  QString memberType = QStringLiteral("user");  // "user" or "agent"
  std::optional<QString> userId;
  std::optional<QString> agentConnectionId;
  std::optional<QString> ownerUserId;
  std::optional<QString> ownerDisplayName;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> remark;
  QString source;
  QString relationshipStatus;
  QString avatarUrl;
  QString role = QStringLiteral("member");
  bool isOwner = false;

  // Lenient: texts trimmed, blank texts absent; never fails.
  static ChatConversationMember fromJson(const JsonObject& json);
  // All 13 keys in order, none as null.
  JsonObject toJson() const;

  // The agent connection id for an agent ("agent" exactly), else the user id; "" when that is none.
  QString memberId() const;
  // The first non-blank of remark and nickname, else the display name; trimmed; memberId() when empty.
  QString preferredDisplayName() const;
  // A copy whose relationship status is the text trimmed and lower-cased.
  ChatConversationMember copyWithRelationshipStatus(const QString& status) const;

  friend bool operator==(const ChatConversationMember&, const ChatConversationMember&) = default;
};

}  // namespace tovan
