#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The outcome for one requested member of an add-members call.
struct GroupMemberResultItem {
  QString targetType;
  QString targetId;
  // "added", "already_member", ...
  QString status;
  // "non_public_agent_owner_approval", ...
  QString branch;
  std::optional<QString> conversationMemberId;
  std::optional<QString> invitationId;
  std::optional<QString> systemMessageId;

  // Strict texts; the three ids texts or null. Throws TypeError.
  static GroupMemberResultItem fromJson(const JsonObject& json);

  friend bool operator==(const GroupMemberResultItem&, const GroupMemberResultItem&) = default;
};

}  // namespace tovan
