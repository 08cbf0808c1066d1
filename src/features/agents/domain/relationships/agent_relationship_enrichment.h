#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "features/agents/domain/relationships/agent_relationship.h"

namespace tovan {

// How the owner knows one friend locally: the name shown (remark, else nickname), avatar and account line.
struct AgentRelationshipFriendIdentity {
  QString userId;
  QString displayName;
  QString avatarUrl;
  QString account;

  friend bool operator==(const AgentRelationshipFriendIdentity&, const AgentRelationshipFriendIdentity&) = default;
};

// Shows active friend relationships under the owner's local friend identities. Identities are keyed by trimmed
// user id; an id that occurs more than once is ambiguous and ignored altogether.
class AgentRelationshipFriendIdentityResolver {
 public:
  AgentRelationshipFriendIdentityResolver() = default;
  explicit AgentRelationshipFriendIdentityResolver(const QList<AgentRelationshipFriendIdentity>& identities);

  AgentRelationship resolve(const AgentRelationship& relationship) const;
  const QHash<QString, AgentRelationshipFriendIdentity>& index() const { return m_index; }

 private:
  QHash<QString, AgentRelationshipFriendIdentity> m_index;
};

}  // namespace tovan
