#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include "features/friends/domain/friend_identity.h"
#include "features/friends/domain/friend_identity_reconciler.h"
#include "features/friends/domain/friend_identity_request_coordinator.h"

namespace tovan {

// Keeps the friend identities the home shows consistent across the roads they arrive by: it holds the
// non-authoritative patches per friend (realtime sender data, conversation summaries), tells which
// authoritative requests are still current, and publishes a revision (changed()) whenever an identity visible
// to the user changed.
//
// Contacts list loads (the home's bootstrap and reloads, and the refresh passes) are numbered here: a newer load
// makes every older one stale. A load is in flight from beginContactsSnapshotRequest until
// endContactsSnapshotRequest; ContactsSnapshotRequestScope pairs the two.
class FriendIdentityProjectionViewModel : public QObject {
  Q_OBJECT
 public:
  explicit FriendIdentityProjectionViewModel(QObject* parent = nullptr);
  ~FriendIdentityProjectionViewModel() override;

  quint64 revision() const { return m_revision; }

  quint64 beginContactsSnapshotRequest();
  // Marks the load as no longer in flight (current or stale); settled() follows when none is left.
  void endContactsSnapshotRequest(quint64 requestId);
  // True when the id is above 0 and is the latest contacts request id.
  bool isContactsSnapshotRequestCurrent(quint64 requestId) const;
  bool hasContactsSnapshotRequestInFlight() const { return !m_contactsInFlight.isEmpty(); }
  std::optional<FriendIdentity> authoritativeIdentityForContactsRequest(quint64 requestId, const QString& userId) const;
  quint64 beginAuthoritativeRequest(const QString& userId);
  bool isAuthoritativeRequestCurrent(const QString& userId, quint64 number) const;
  // Records an applied authoritative identity, drops the friend's patches, and makes the friend's first summary
  // afterwards a baseline only when no summary of the friend was seen yet.
  void acceptAuthoritativeSnapshot(const FriendIdentity& identity);

  // Stores the patch as realtime data: it replaces summary values and earlier realtime values it carries.
  void recordRealtimePatch(const FriendIdentityPatch& patch);
  // Records the friend's conversation summary; true when it became a patch (it differs from the last summary
  // seen and is not a baseline). A summary value never replaces a realtime value.
  bool recordConversationSummary(const QString& avatarUrl, const QString& nickname, const QString& userId);
  // The identity with the friend's patches applied. A summary nickname is dropped for a friend with a remark.
  FriendIdentityReconciliation reconcile(const FriendIdentity& identity);
  // Publishes a revision when the reconciliation changed something visible.
  void publishReconciliation(const FriendIdentityReconciliation& reconciliation);
  // Publishes one revision when the lists differ visibly (a friend added or removed, or a display name, avatar
  // URL or account label changed).
  void publishSnapshotChanges(const QList<FriendIdentity>& previous, const QList<FriendIdentity>& next);

 Q_SIGNALS:
  void changed();
  // No contacts load is in flight any more.
  void contactsSnapshotRequestsSettled();

 private:
  enum class PatchSource { summary = 0, realtime = 1 };
  struct PatchField {
    QString value;
    PatchSource source = PatchSource::summary;
  };
  struct PatchState {
    std::optional<PatchField> nickname;
    std::optional<PatchField> avatarUrl;
    std::optional<PatchField> accountLabel;
    bool isEmpty() const { return !nickname && !avatarUrl && !accountLabel; }
  };
  struct SummaryState {
    QString nickname;
    QString avatarUrl;
    friend bool operator==(const SummaryState&, const SummaryState&) = default;
  };

  void storePatch(const FriendIdentityPatch& patch, PatchSource source);
  static std::optional<PatchField> mergeField(const std::optional<PatchField>& existing,
                                              const std::optional<QString>& value, PatchSource source);
  void publishRevision();

  FriendIdentityRequestCoordinator m_coordinator;
  QHash<QString, PatchState> m_patches;
  QHash<QString, SummaryState> m_summaries;
  QSet<QString> m_summarySkip;
  QSet<quint64> m_contactsInFlight;
  quint64 m_revision = 0;
};

// One contacts list load in flight for its scope: begins a contacts request when made and ends it when destroyed.
class ContactsSnapshotRequestScope {
 public:
  explicit ContactsSnapshotRequestScope(FriendIdentityProjectionViewModel* projection);
  ~ContactsSnapshotRequestScope();
  ContactsSnapshotRequestScope(const ContactsSnapshotRequestScope&) = delete;
  ContactsSnapshotRequestScope& operator=(const ContactsSnapshotRequestScope&) = delete;

  quint64 requestId() const { return m_requestId; }
  // False once a newer load began or the projection is gone.
  bool isCurrent() const { return m_projection && m_projection->isContactsSnapshotRequestCurrent(m_requestId); }

 private:
  QPointer<FriendIdentityProjectionViewModel> m_projection;
  quint64 m_requestId = 0;
};

}  // namespace tovan
