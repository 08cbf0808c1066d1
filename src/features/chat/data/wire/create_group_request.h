#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

// Body of the create-group request: {"title", "member_user_ids", "agent_connection_ids", "description"};
// every key is written, a missing description as null.
struct CreateGroupRequest {
  QString title;
  QStringList memberUserIds;
  QStringList agentConnectionIds;
  std::optional<QString> description;

  JsonObject toJson() const {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("member_user_ids"), chat_json::toJsonArray(memberUserIds)},
            {QStringLiteral("agent_connection_ids"), chat_json::toJsonArray(agentConnectionIds)},
            {QStringLiteral("description"), chat_json::toJsonValue(description)}};
  }

  friend bool operator==(const CreateGroupRequest&, const CreateGroupRequest&) = default;
};

}  // namespace tovan
