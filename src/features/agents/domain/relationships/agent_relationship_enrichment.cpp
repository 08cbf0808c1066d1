/*
 * Replaces the name, avatar and account of active friend relationships with what the owner has
 * locally. The constructor builds an index of unambiguous user ids, and resolve looks up each
 * relationship there and returns a changed copy or the input as it was.
 */
#include "features/agents/domain/relationships/agent_relationship_enrichment.h"

#include <QSet>

namespace tovan {

AgentRelationshipFriendIdentityResolver::AgentRelationshipFriendIdentityResolver(
    const QList<AgentRelationshipFriendIdentity>& identities) {
  QSet<QString> ambiguous;
  for (const AgentRelationshipFriendIdentity& identity : identities) {
    const QString key = identity.userId.trimmed();
    if (key.isEmpty() || ambiguous.contains(key)) continue;
    // The second occurrence removes the first and marks the id. Without the mark, a third
    // occurrence would find the index empty and be inserted again.
    if (m_index.contains(key)) {
      m_index.remove(key);
      ambiguous.insert(key);
      continue;
    }
    m_index.insert(key, identity);
  }
}

AgentRelationship AgentRelationshipFriendIdentityResolver::resolve(const AgentRelationship& relationship) const {
  if (!relationship.isFriend() || !relationship.isActive()) return relationship;
  // A missing user id becomes an empty key, which the constructor never indexes, so the lookup
  // fails.
  const auto found = m_index.constFind(relationship.targetUserId.value_or(QString()).trimmed());
  if (found == m_index.constEnd()) return relationship;
  const QString name = found->displayName.trimmed();
  const QString avatar = found->avatarUrl.trimmed();
  const QString account = found->account.trimmed();
  AgentRelationship resolved = relationship;
  if (!name.isEmpty()) resolved.name = name;
  if (!avatar.isEmpty()) resolved.avatarUrl = avatar;
  if (!account.isEmpty()) resolved.account = account;
  return resolved;
}

}  // namespace tovan
