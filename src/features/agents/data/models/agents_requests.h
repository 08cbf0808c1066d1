#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/data/open_private_conversation_request.h"

namespace tovan {

// Body of a connection update: each key only when its value is present.
struct UpdateAgentConnectionRequest {
  std::optional<QString> avatarUrl;
  std::optional<QString> description;
  std::optional<QString> remark;

  JsonObject toJson() const {
    JsonObject json;
    if (avatarUrl) json.insert(QStringLiteral("avatar_url"), *avatarUrl);
    if (description) json.insert(QStringLiteral("description"), *description);
    if (remark) json.insert(QStringLiteral("remark"), *remark);
    return json;
  }

  friend bool operator==(const UpdateAgentConnectionRequest&, const UpdateAgentConnectionRequest&) = default;
};

// Body of a pairing-code request: {"provider_type", "remark"}.
struct CreateAgentPairingCodeRequest {
  QString providerType;
  QString remark;

  JsonObject toJson() const {
    return {{QStringLiteral("provider_type"), providerType}, {QStringLiteral("remark"), remark}};
  }

  friend bool operator==(const CreateAgentPairingCodeRequest&, const CreateAgentPairingCodeRequest&) = default;
};

// Body of an access request: {"connection_id", "note"}.
struct CreateAgentAccessRequestInput {
  QString connectionId;
  QString note;

  JsonObject toJson() const {
    return {{QStringLiteral("connection_id"), connectionId}, {QStringLiteral("note"), note}};
  }

  friend bool operator==(const CreateAgentAccessRequestInput&, const CreateAgentAccessRequestInput&) = default;
};

// Body of the private-conversation request {"target_type", "target_id"}; for an agent the type is "agent".
using CreatePrivateConversationRequest = OpenPrivateConversationRequest;

}  // namespace tovan
