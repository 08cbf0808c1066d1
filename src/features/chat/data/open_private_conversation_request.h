#pragma once

#include <QCborMap>
#include <QString>

namespace tovan {

// Body of the open-conversation request: {"target_type", "target_id"}.
struct OpenPrivateConversationRequest {
  QString targetType;
  QString targetId;

  QCborMap toJson() const {
    return {{QStringLiteral("target_type"), targetType}, {QStringLiteral("target_id"), targetId}};
  }

  friend bool operator==(const OpenPrivateConversationRequest&, const OpenPrivateConversationRequest&) = default;
};

}  // namespace tovan
