#pragma once

#include <QString>

namespace tovan {

enum class AgentPermissionTargetKind { defaultPolicy, relationship, groupConversationAgent };

// What one permission page edits: an agent's default policy, the override of one relationship, or the override
// of one agent in one group conversation.
struct AgentPermissionTarget {
  static inline const QString kGroupConversationType = QStringLiteral("group_conversation");

  AgentPermissionTargetKind kind = AgentPermissionTargetKind::defaultPolicy;
  QString agentId;
  // As on the wire ("friend" for a friend relationship).
  QString relationshipType;
  QString relationshipId;
  QString conversationId;
  QString agentConnectionId;

  static AgentPermissionTarget defaultPolicy(QString agentId) {
    AgentPermissionTarget target;
    target.agentId = std::move(agentId);
    return target;
  }
  static AgentPermissionTarget relationship(QString relationshipType, QString relationshipId) {
    AgentPermissionTarget target;
    target.kind = AgentPermissionTargetKind::relationship;
    target.relationshipType = std::move(relationshipType);
    target.relationshipId = std::move(relationshipId);
    return target;
  }
  // Its relationship is the group conversation; the agent id is the agent connection id.
  static AgentPermissionTarget groupConversationAgent(QString conversationId, QString agentConnectionId) {
    AgentPermissionTarget target;
    target.kind = AgentPermissionTargetKind::groupConversationAgent;
    target.relationshipType = kGroupConversationType;
    target.relationshipId = conversationId;
    target.conversationId = std::move(conversationId);
    target.agentId = agentConnectionId;
    target.agentConnectionId = std::move(agentConnectionId);
    return target;
  }

  // A "group" relationship names no agent; the editor refuses it.
  bool isLegacyGroupWithoutAgentConnection() const {
    return kind == AgentPermissionTargetKind::relationship && relationshipType == QStringLiteral("group");
  }

  // The key the remembered resume failures are kept under; the ids as held, untrimmed.
  QString key() const {
    switch (kind) {
      case AgentPermissionTargetKind::defaultPolicy: return QStringLiteral("default:") + agentId;
      case AgentPermissionTargetKind::relationship:
        return QStringLiteral("relationship:") + relationshipType + QLatin1Char(':') + relationshipId;
      case AgentPermissionTargetKind::groupConversationAgent:
        return QStringLiteral("group:") + conversationId + QLatin1Char(':') + agentConnectionId;
    }
    return QString();
  }

  friend bool operator==(const AgentPermissionTarget&, const AgentPermissionTarget&) = default;
};

}  // namespace tovan
