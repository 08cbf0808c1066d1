#pragma once

#include <QList>
#include <QString>

#include "core/json/json_value.h"
#include "features/agents/data/models/agent_connection.h"

namespace tovan {

// A person who has access to an agent.
struct AgentVisitorSummary {
  QString requestId;
  QString userId;
  QString conversationId;
  QString displayName;
  QString nickname;
  QString avatarUrl;
  QString relationshipStatus;
  // Trimmed; "visitor" when missing or blank.
  QString permissionMode = QStringLiteral("visitor");
  QString remark;
  QString createdAt;
  bool isOverridden = false;

  // A non-flag "is_overridden" throws TypeError.
  static AgentVisitorSummary fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentVisitorSummary&, const AgentVisitorSummary&) = default;
};

// A group conversation an agent is in.
struct AgentGroupSummary {
  QString conversationId;
  QString title;
  QString description;
  QString avatarUrl;
  QString type;
  QString joinedAt;
  bool isOverridden = false;

  // A non-flag "is_overridden" throws TypeError.
  static AgentGroupSummary fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentGroupSummary&, const AgentGroupSummary&) = default;
};

// The answer to reading one connection: the connection with the people and groups it serves.
struct AgentConnectionManagementDetail {
  AgentConnection connection;
  QList<AgentVisitorSummary> users;
  QList<AgentGroupSummary> groups;

  // With a key "connection", the connection from it and the lists from "users" and "groups"; without it, the
  // whole object is a bare connection and both lists are empty.
  static AgentConnectionManagementDetail fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentConnectionManagementDetail&, const AgentConnectionManagementDetail&) = default;
};

}  // namespace tovan
