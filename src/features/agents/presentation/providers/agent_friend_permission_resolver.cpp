/*
 * Works out which permission relationship id and override mark belong to a friend relationship. An
 * id the relationship already holds wins over the request id of the one visitor whose user id
 * matches, and ids are compared and returned trimmed.
 */
#include "features/agents/presentation/providers/agent_friend_permission_resolver.h"

namespace tovan {

AgentFriendPermissionResolution AgentFriendPermissionResolver::resolve(
    const AgentRelationshipPermissionFacts& relationship, const QList<AgentFriendPermissionVisitor>& visitors) {
  const QString knownId = relationship.permissionRelationshipId.value_or(QString()).trimmed();
  AgentFriendPermissionResolution resolution;
  // Visitors are not consulted here. A blank id becomes none, and " r1 " becomes "r1", which
  // changes() then reports as a difference.
  if (!relationship.isActive || !relationship.isFriend) {
    if (!knownId.isEmpty()) resolution.permissionRelationshipId = knownId;
    resolution.overridden = relationship.overridden;
    return resolution;
  }
  const QString targetUser = relationship.targetUserId.value_or(QString()).trimmed();
  const AgentFriendPermissionVisitor* visitor = nullptr;
  int matches = 0;
  if (!targetUser.isEmpty()) {
    for (const AgentFriendPermissionVisitor& candidate : visitors) {
      if (candidate.userId.trimmed() != targetUser) continue;
      ++matches;
      visitor = &candidate;
    }
  }
  // Two visitors of the same user name no one.
  if (matches != 1) visitor = nullptr;
  if (!knownId.isEmpty()) {
    resolution.permissionRelationshipId = knownId;
  } else if (visitor) {
    const QString requestId = visitor->requestId.trimmed();
    if (!requestId.isEmpty()) resolution.permissionRelationshipId = requestId;
  }
  // A visitor can add the override mark but not remove one the relationship has.
  resolution.overridden = relationship.overridden || (visitor && visitor->overridden);
  return resolution;
}

}  // namespace tovan
