/*
 * Decides a card's permission id and override mark by early returns: friends are delegated before
 * the activity check, inactive or blank-conversation relationships keep their values, and the rest
 * are looked up among the groups.
 */
#include "features/agents/presentation/providers/agent_relationship_permission_metadata_resolver.h"

namespace tovan {

AgentFriendPermissionResolution AgentRelationshipPermissionMetadataResolver::resolve(
    const QList<AgentGroupPermissionMetadata>& groups, const AgentRelationshipPermissionFacts& relationship,
    const QList<AgentFriendPermissionVisitor>& visitors) {
  if (relationship.isFriend) return AgentFriendPermissionResolver::resolve(relationship, visitors);
  const AgentFriendPermissionResolution unchanged{relationship.permissionRelationshipId, relationship.overridden};
  if (!relationship.isActive) return unchanged;
  const QString conversation = relationship.conversationId.value_or(QString()).trimmed();
  if (conversation.isEmpty()) return unchanged;
  bool overridden = relationship.overridden;
  // The groups can only turn the mark on; one already set is kept without a lookup.
  if (!overridden) {
    const AgentGroupPermissionMetadata* match = nullptr;
    int matches = 0;
    for (const AgentGroupPermissionMetadata& entry : groups) {
      if (entry.conversationId.trimmed() != conversation) continue;
      ++matches;
      match = &entry;
    }
    // Two entries for one conversation count as no match. The count is tested first because match
    // is null when nothing matched.
    overridden = matches == 1 && match->overridden;
  }
  return {relationship.permissionRelationshipId, overridden};
}

}  // namespace tovan
