/*
 * Carries data between a relationship card and the code that resolves its permission: one helper
 * reads the facts out of a card, the other writes the answer into a copy.
 */
#pragma once

#include <optional>

#include "features/agents/domain/relationships/agent_relationship.h"
#include "features/agents/presentation/providers/agent_relationship_permission_metadata_resolver.h"

namespace tovan {

// What the permission resolvers read of a relationship card, and the card with their answer.
inline AgentRelationshipPermissionFacts agentPermissionFacts(const AgentRelationship& relationship) {
  // The values are matched by position, so their order must follow that of
  // AgentRelationshipPermissionFacts.
  return {relationship.isFriend(),
          relationship.isActive(),
          relationship.targetUserId,
          relationship.conversationId,
          relationship.permissionRelationshipId,
          relationship.isOverridden};
}

inline AgentRelationship withAgentPermission(const AgentRelationship& relationship,
                                             std::optional<QString> permissionRelationshipId, bool overridden) {
  // The caller's card stays unchanged; std::nullopt clears an id it held.
  AgentRelationship enriched = relationship;
  enriched.permissionRelationshipId = std::move(permissionRelationshipId);
  enriched.isOverridden = overridden;
  return enriched;
}

}  // namespace tovan
