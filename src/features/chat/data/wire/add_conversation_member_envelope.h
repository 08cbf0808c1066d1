#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/data/wire/add_conversation_members_data.h"

namespace tovan {

// The answer of an add-members call: {"code", "data", "message"}.
struct AddConversationMemberEnvelope {
  qint64 code = 0;
  std::optional<AddConversationMembersData> data;
  QString message;

  // "code" a number (truncated), "data" an object or null, "message" a text; TypeError otherwise.
  static AddConversationMemberEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const AddConversationMemberEnvelope&, const AddConversationMemberEnvelope&) = default;
};

}  // namespace tovan
