#pragma once

#include <QHash>
#include <QString>
#include <optional>

#include "features/friends/domain/friend_identity.h"

namespace tovan {

// Numbers the contacts list requests and the per-friend authoritative requests (friend detail, remark change),
// and keeps the authoritative identities accepted while a contacts request is under way, so that a late answer
// is applied only while it is still the latest and an authoritative answer wins over older list data.
class FriendIdentityRequestCoordinator {
 public:
  // A new contacts request id (1, 2, 3, …); every older contacts request becomes stale.
  quint64 beginContactsSnapshotRequest();
  quint64 currentContactsRequestId() const { return m_contactsRequestId; }

  // The identity accepted for the friend after the given (current) contacts request began, which overrides the
  // request's list data for that friend; none for a stale request, a blank id or no newer identity.
  std::optional<FriendIdentity> authoritativeIdentityForContactsRequest(quint64 requestId, const QString& userId) const;

  // A new request number for the friend, 0 for a blank id.
  quint64 beginAuthoritativeRequest(const QString& userId);
  bool isAuthoritativeRequestCurrent(const QString& userId, quint64 number) const;

  // Records an applied authoritative identity under a new sequence number; a blank id is ignored.
  void acceptAuthoritativeSnapshot(const FriendIdentity& identity);

 private:
  struct AcceptedSnapshot {
    FriendIdentity identity;
    quint64 sequence = 0;
  };

  QHash<QString, quint64> m_authoritativeRequests;
  QHash<QString, AcceptedSnapshot> m_accepted;
  quint64 m_contactsRequestId = 0;
  quint64 m_baseline = 0;
  quint64 m_sequence = 0;
};

}  // namespace tovan
