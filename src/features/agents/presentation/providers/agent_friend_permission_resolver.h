#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "features/agents/data/models/agent_connection_management_detail.h"

namespace tovan {

// A visitor of the agent as the permission lookup needs it; its request id is also the permission relationship
// id of that friend relationship.
struct AgentFriendPermissionVisitor {
  QString userId;
  QString requestId;
  bool overridden = false;

  static AgentFriendPermissionVisitor fromSummary(const AgentVisitorSummary& visitor) {
    return {visitor.userId, visitor.requestId, visitor.isOverridden};
  }
};

// What the resolvers read of a relationship card. A relationship type provides it through a free function
// `agentPermissionFacts(const R&)`, and takes the resolution back through `withAgentPermission(const R&,
// std::optional<QString> permissionRelationshipId, bool overridden)` (found by argument-dependent lookup).
struct AgentRelationshipPermissionFacts {
  bool isFriend = false;
  bool isActive = false;
  std::optional<QString> targetUserId;
  std::optional<QString> conversationId;
  std::optional<QString> permissionRelationshipId;
  bool overridden = false;
};

struct AgentFriendPermissionResolution {
  std::optional<QString> permissionRelationshipId;
  bool overridden = false;

  friend bool operator==(const AgentFriendPermissionResolution&, const AgentFriendPermissionResolution&) = default;
};

// Finds the permission relationship id and the override mark of a friend relationship from the agent's
// visitors. Pure functions.
class AgentFriendPermissionResolver {
 public:
  static AgentFriendPermissionResolution resolve(const AgentRelationshipPermissionFacts& relationship,
                                                 const QList<AgentFriendPermissionVisitor>& visitors);

  // Whether the resolution differs from what the relationship holds.
  static bool changes(const AgentRelationshipPermissionFacts& relationship,
                      const AgentFriendPermissionResolution& resolution) {
    return resolution.permissionRelationshipId != relationship.permissionRelationshipId ||
           resolution.overridden != relationship.overridden;
  }

  // The relationship itself when nothing changes, else a copy with the resolution's id and flag.
  template <typename Relationship>
  static Relationship enrich(const Relationship& relationship, const QList<AgentFriendPermissionVisitor>& visitors) {
    const AgentRelationshipPermissionFacts facts = agentPermissionFacts(relationship);
    const AgentFriendPermissionResolution resolution = resolve(facts, visitors);
    if (!changes(facts, resolution)) return relationship;
    return withAgentPermission(relationship, resolution.permissionRelationshipId, resolution.overridden);
  }
};

}  // namespace tovan
