#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"

namespace tovan {

// Payload of "agent_relationship.updated".
struct AgentRelationshipUpdatedEventData {
  QString agentConnectionId;
  QString relationshipId;
  qint64 revision = 0;
  std::optional<QString> conversationId;
  Instant occurredAt;
  QString relationshipType;
  QString status;
  QString reason;
  QString recoveryPath;
  std::optional<QString> targetUserId;

  // "occurred_at" must be an ISO-8601 date-time: missing or unparsable throws FormatException.
  static AgentRelationshipUpdatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const AgentRelationshipUpdatedEventData&, const AgentRelationshipUpdatedEventData&) = default;
};

}  // namespace tovan
