#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship.h"

namespace tovan {

// The relationship a permission-scope alert is about, read from the notice's metadata.
struct AgentPermissionScopeChatTarget {
  static inline const QString kAgentFriend = QStringLiteral("agent_friend");
  static inline const QString kGroupConversation = QStringLiteral("group_conversation");

  QString agentConnectionId;
  // kAgentFriend or kGroupConversation.
  QString relationshipType;
  QString relationshipId;
  std::optional<QString> conversationId;
  std::optional<QString> recentTriggerUserId;

  // None when the agent connection id or the relationship id is missing or blank, or the relationship type is
  // neither of the two (compared lower-cased).
  static std::optional<AgentPermissionScopeChatTarget> fromMetadata(const QVariantMap& metadata);

  bool isGroup() const { return relationshipType == kGroupConversation; }
  AgentRelationshipType listedType() const {
    return isGroup() ? AgentRelationshipType::group : AgentRelationshipType::friend_;
  }
  // The relationship with the target's id; else, for a friend, the one whose user triggered the alert, for a
  // group, the one of the target's conversation.
  bool matches(const AgentRelationship& relationship) const;

  friend bool operator==(const AgentPermissionScopeChatTarget&, const AgentPermissionScopeChatTarget&) = default;
};

}  // namespace tovan
