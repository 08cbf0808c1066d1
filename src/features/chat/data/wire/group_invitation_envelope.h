#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/data/wire/group_invitation_result.h"

namespace tovan {

// The answer of accepting or rejecting an agent group invitation: {"code", "data", "message"}.
struct GroupInvitationEnvelope {
  qint64 code = 0;
  std::optional<GroupInvitationResult> data;
  QString message;

  // "code" a number (truncated), "data" an object or null, "message" a text; TypeError otherwise.
  static GroupInvitationEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const GroupInvitationEnvelope&, const GroupInvitationEnvelope&) = default;
};

}  // namespace tovan
