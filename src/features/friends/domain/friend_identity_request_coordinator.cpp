/*
 * Hands out request numbers and compares them later, so that a late answer can be recognised, and
 * orders accepted identities by one running sequence against the point where the latest contacts
 * request began.
 */
#include "features/friends/domain/friend_identity_request_coordinator.h"

namespace tovan {

quint64 FriendIdentityRequestCoordinator::beginContactsSnapshotRequest() {
  ++m_contactsRequestId;
  m_baseline = m_sequence;
  return m_contactsRequestId;
}

std::optional<FriendIdentity> FriendIdentityRequestCoordinator::authoritativeIdentityForContactsRequest(
    quint64 requestId, const QString& userId) const {
  if (requestId == 0 || requestId != m_contactsRequestId) return std::nullopt;
  const QString id = userId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  const auto accepted = m_accepted.constFind(id);
  // With 3 identities accepted when the request began, the baseline is 3: one accepted later gets
  // 4 and is returned, while one numbered 3 is older than the request.
  if (accepted == m_accepted.cend() || accepted->sequence <= m_baseline) return std::nullopt;
  return accepted->identity;
}

quint64 FriendIdentityRequestCoordinator::beginAuthoritativeRequest(const QString& userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) return 0;
  // A friend's first number is 1, which leaves 0 to mean no request.
  return ++m_authoritativeRequests[id];
}

bool FriendIdentityRequestCoordinator::isAuthoritativeRequestCurrent(const QString& userId, quint64 number) const {
  const QString id = userId.trimmed();
  return !id.isEmpty() && number > 0 && m_authoritativeRequests.value(id) == number;
}

void FriendIdentityRequestCoordinator::acceptAuthoritativeSnapshot(const FriendIdentity& identity) {
  const QString id = identity.userId.trimmed();
  if (id.isEmpty()) return;
  m_accepted.insert(id, {identity, ++m_sequence});
}

}  // namespace tovan
