#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// Body of the open-conversation request: {"target_type", "target_id"}.
struct OpenPrivateConversationRequest {
  QString targetType;
  QString targetId;

  JsonObject toJson() const {
    return {{QStringLiteral("target_type"), targetType}, {QStringLiteral("target_id"), targetId}};
  }

  friend bool operator==(const OpenPrivateConversationRequest&, const OpenPrivateConversationRequest&) = default;
};

}  // namespace tovan
