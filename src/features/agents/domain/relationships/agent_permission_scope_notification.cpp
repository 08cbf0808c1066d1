/*
 * Reads the relationship an alert concerns out of loosely typed notice metadata, then finds that
 * relationship among loaded ones. Parsing rejects incomplete metadata up front, so matches can
 * rely on a non-blank relationship id and one of two known types. The optional ids only widen the
 * match.
 */
#include "features/agents/domain/relationships/agent_permission_scope_notification.h"

namespace tovan {
namespace {

std::optional<QString> scopeMetadataText(const QVariantMap& metadata, const QString& key) {
  const QVariant value = metadata.value(key);
  if (!value.isValid() || value.isNull()) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<AgentPermissionScopeChatTarget> AgentPermissionScopeChatTarget::fromMetadata(
    const QVariantMap& metadata) {
  const std::optional<QString> agentConnectionId = scopeMetadataText(metadata, QStringLiteral("agent_connection_id"));
  const std::optional<QString> relationshipId = scopeMetadataText(metadata, QStringLiteral("relationship_id"));
  if (!agentConnectionId || !relationshipId) return std::nullopt;
  // A missing type becomes an empty string, which equals neither constant and is refused below.
  const QString type = scopeMetadataText(metadata, QStringLiteral("relationship_type")).value_or(QString()).toLower();
  if (type != kAgentFriend && type != kGroupConversation) return std::nullopt;
  AgentPermissionScopeChatTarget target;
  target.agentConnectionId = *agentConnectionId;
  target.relationshipType = type;
  target.relationshipId = *relationshipId;
  target.conversationId = scopeMetadataText(metadata, QStringLiteral("conversation_id"));
  target.recentTriggerUserId = scopeMetadataText(metadata, QStringLiteral("recent_trigger_user_id"));
  return target;
}

bool AgentPermissionScopeChatTarget::matches(const AgentRelationship& relationship) const {
  if (relationship.relationshipId == relationshipId) return true;
  if (isGroup()) {
    const std::optional<QString>& conversation = relationship.conversationId;
    // A group target's relationship id may itself be the conversation id: target id "c1" matches a
    // relationship "r9" whose conversation is "c1", even without a conversation id in the
    // metadata.
    return conversation && ((conversationId && *conversation == *conversationId) || *conversation == relationshipId);
  }
  // The first test is needed because two empty optionals compare equal: without it, a target with
  // no trigger user would match each relationship lacking a user.
  return recentTriggerUserId && relationship.targetUserId == recentTriggerUserId;
}

}  // namespace tovan
