/*
 * Holds the id lists of an add-members request and writes them under their wire keys.
 */
#pragma once

#include <QStringList>

#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

// Body of the add-members request: {"user_ids", "agent_connection_ids"}.
struct AddConversationMemberRequest {
  QStringList userIds;
  QStringList agentConnectionIds;

  JsonObject toJson() const {
    // Both keys are written even for empty lists, so the body has the same shape for every
    // request.
    return {{QStringLiteral("user_ids"), chat_json::toJsonArray(userIds)},
            {QStringLiteral("agent_connection_ids"), chat_json::toJsonArray(agentConnectionIds)}};
  }

  friend bool operator==(const AddConversationMemberRequest&, const AddConversationMemberRequest&) = default;
};

}  // namespace tovan
