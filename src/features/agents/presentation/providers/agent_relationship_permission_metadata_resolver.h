#pragma once

#include <QList>
#include <QString>

#include "features/agents/presentation/providers/agent_friend_permission_resolver.h"

namespace tovan {

// Whether the agent's setting for one of its group conversations is the group's own.
struct AgentGroupPermissionMetadata {
  QString conversationId;
  bool overridden = false;

  static AgentGroupPermissionMetadata fromSummary(const AgentGroupSummary& group) {
    return {group.conversationId, group.isOverridden};
  }
};

// Merges the permission facts of the agent's detail (its visitors and groups) into the relationship cards.
// Pure functions.
class AgentRelationshipPermissionMetadataResolver {
 public:
  // Friend relationships resolve through the visitors; an active group relationship takes the override mark of
  // its single metadata entry (its permission relationship id is never changed); anything else stays.
  static AgentFriendPermissionResolution resolve(const QList<AgentGroupPermissionMetadata>& groups,
                                                 const AgentRelationshipPermissionFacts& relationship,
                                                 const QList<AgentFriendPermissionVisitor>& visitors);

  // The relationship itself when nothing changes, else a copy with the new id and flag.
  template <typename Relationship>
  static Relationship enrich(const QList<AgentGroupPermissionMetadata>& groups, const Relationship& relationship,
                             const QList<AgentFriendPermissionVisitor>& visitors) {
    const AgentRelationshipPermissionFacts facts = agentPermissionFacts(relationship);
    const AgentFriendPermissionResolution resolution = resolve(groups, facts, visitors);
    if (!AgentFriendPermissionResolver::changes(facts, resolution)) return relationship;
    return withAgentPermission(relationship, resolution.permissionRelationshipId, resolution.overridden);
  }
};

}  // namespace tovan
