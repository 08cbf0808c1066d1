#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// An invitation of an agent into a group.
struct GroupInvitationResult {
  QString id;
  QString conversationId;
  QString status;
  std::optional<QString> agentConnectionId;
  std::optional<QString> inviteeUserId;
  std::optional<QString> inviterUserId;
  std::optional<QString> ownerUserId;
  // Kept as the server's text.
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // "id", "conversation_id", "status" strict texts; the rest texts or null. Throws TypeError.
  static GroupInvitationResult fromJson(const JsonObject& json);

  friend bool operator==(const GroupInvitationResult&, const GroupInvitationResult&) = default;
};

}  // namespace tovan
