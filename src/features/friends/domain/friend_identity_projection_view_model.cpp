/*
 * Holds name, avatar and account texts that arrive between full loads as patches per user, and
 * lays them over identities on request. Realtime events and conversation summaries feed the
 * patches through storePatch, reconcile applies them, and an authoritative snapshot removes them.
 * Request numbering is left to m_coordinator, while the set of contacts requests in flight is kept
 * here. Reconciling announces nothing by itself: the result has to be given to
 * publishReconciliation, which raises the revision and emits changed when the change is visible.
 */
#include "features/friends/domain/friend_identity_projection_view_model.h"

namespace tovan {
namespace {

// Identities by trimmed user id, blank ids skipped; of two with the same id the later one counts. The ids in
// their first-seen order.
struct IdentityIndex {
  QHash<QString, FriendIdentity> byId;
  QStringList order;
};

IdentityIndex indexed(const QList<FriendIdentity>& identities) {
  IdentityIndex index;
  for (const FriendIdentity& identity : identities) {
    const QString id = identity.userId.trimmed();
    if (id.isEmpty()) continue;
    // A repeated id keeps its first place in order while its value is replaced: a1, b, a2 gives
    // the order a, b with a2 stored for a.
    if (!index.byId.contains(id)) index.order.append(id);
    index.byId.insert(id, identity);
  }
  return index;
}

// Nickname and remark are compared through displayName, so a new nickname hidden behind an
// unchanged remark is no difference.
bool visiblyDiffer(const FriendIdentity& a, const FriendIdentity& b) {
  return a.displayName() != b.displayName() || a.avatarUrl != b.avatarUrl || a.accountLabel != b.accountLabel;
}

}  // namespace

FriendIdentityProjectionViewModel::FriendIdentityProjectionViewModel(QObject* parent) : QObject(parent) {}

FriendIdentityProjectionViewModel::~FriendIdentityProjectionViewModel() = default;

quint64 FriendIdentityProjectionViewModel::beginContactsSnapshotRequest() {
  const quint64 id = m_coordinator.beginContactsSnapshotRequest();
  m_contactsInFlight.insert(id);
  return id;
}

void FriendIdentityProjectionViewModel::endContactsSnapshotRequest(quint64 requestId) {
  // An id that is unknown or already ended stops here, so ending a request twice does not emit the
  // signal again.
  if (!m_contactsInFlight.remove(requestId)) return;
  // With requests 1 and 2 open, ending 1 emits nothing and ending 2 emits, in whichever order they
  // began.
  if (m_contactsInFlight.isEmpty()) Q_EMIT contactsSnapshotRequestsSettled();
}

bool FriendIdentityProjectionViewModel::isContactsSnapshotRequestCurrent(quint64 requestId) const {
  // 0 is the id a ContactsSnapshotRequestScope holds without a projection, so it must not match.
  return requestId > 0 && requestId == m_coordinator.currentContactsRequestId();
}

std::optional<FriendIdentity> FriendIdentityProjectionViewModel::authoritativeIdentityForContactsRequest(
    quint64 requestId, const QString& userId) const {
  return m_coordinator.authoritativeIdentityForContactsRequest(requestId, userId);
}

quint64 FriendIdentityProjectionViewModel::beginAuthoritativeRequest(const QString& userId) {
  return m_coordinator.beginAuthoritativeRequest(userId);
}

bool FriendIdentityProjectionViewModel::isAuthoritativeRequestCurrent(const QString& userId, quint64 number) const {
  return m_coordinator.isAuthoritativeRequestCurrent(userId, number);
}

void FriendIdentityProjectionViewModel::acceptAuthoritativeSnapshot(const FriendIdentity& identity) {
  const QString id = identity.userId.trimmed();
  if (id.isEmpty()) return;
  m_coordinator.acceptAuthoritativeSnapshot(identity);
  // Without a known summary, the first one to arrive after the snapshot is only a baseline and
  // must not override it. Snapshot, summary "A", summary "B": "A" is recorded and skipped, "B"
  // becomes a patch. With a summary already known, that one is the baseline and the next differing
  // one counts.
  if (m_summaries.contains(id)) {
    m_summarySkip.remove(id);
  } else {
    m_summarySkip.insert(id);
  }
  m_patches.remove(id);
}

void FriendIdentityProjectionViewModel::recordRealtimePatch(const FriendIdentityPatch& patch) {
  storePatch(patch, PatchSource::realtime);
}

bool FriendIdentityProjectionViewModel::recordConversationSummary(const QString& avatarUrl, const QString& nickname,
                                                                  const QString& userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) return false;
  const SummaryState summary{nickname.trimmed(), avatarUrl.trimmed()};
  const auto stored = m_summaries.constFind(id);
  if (stored != m_summaries.cend() && *stored == summary) return false;
  // Stored before the skip is tested, so that a skipped summary still serves as the baseline for
  // the next comparison.
  m_summaries.insert(id, summary);
  if (m_summarySkip.remove(id)) return false;
  storePatch({id, summary.nickname, summary.avatarUrl, std::nullopt}, PatchSource::summary);
  // True says that the summary was handed to storePatch, not that a patch changed: a realtime
  // value may have kept its place.
  return true;
}

FriendIdentityReconciliation FriendIdentityProjectionViewModel::reconcile(const FriendIdentity& identity) {
  const QString id = identity.userId.trimmed();
  const auto found = m_patches.find(id);
  if (id.isEmpty() || found == m_patches.end()) return {identity, false, false};

  if (!identity.remark.trimmed().isEmpty() && found->nickname && found->nickname->source == PatchSource::summary) {
    // A remark outranks a summary nickname: drop that patch field in place.
    found->nickname.reset();
  }
  // Copied because erase invalidates found. A patch that still has fields stays stored and applies
  // to later calls too.
  const PatchState state = *found;
  if (state.isEmpty()) m_patches.erase(found);
  const auto value = [](const std::optional<PatchField>& field) {
    return field ? std::optional<QString>(field->value) : std::nullopt;
  };
  return FriendIdentityReconciler::reconcile(
      identity, {id, value(state.nickname), value(state.avatarUrl), value(state.accountLabel)});
}

void FriendIdentityProjectionViewModel::publishReconciliation(const FriendIdentityReconciliation& reconciliation) {
  if (reconciliation.visibleChange) publishRevision();
}

// Raises at most one revision however many identities differ; a changed order alone raises none.
void FriendIdentityProjectionViewModel::publishSnapshotChanges(const QList<FriendIdentity>& previous,
                                                               const QList<FriendIdentity>& next) {
  const IdentityIndex before = indexed(previous);
  const IdentityIndex after = indexed(next);
  for (const QString& id : before.order) {
    const auto other = after.byId.constFind(id);
    if (other == after.byId.cend() || visiblyDiffer(before.byId.value(id), *other)) {
      publishRevision();
      return;
    }
  }
  // Removed and changed identities were found above, so only added ones are left to look for.
  for (const QString& id : after.order) {
    if (!before.byId.contains(id)) {
      publishRevision();
      return;
    }
  }
}

void FriendIdentityProjectionViewModel::storePatch(const FriendIdentityPatch& patch, PatchSource source) {
  const QString id = patch.userId.trimmed();
  if (id.isEmpty()) return;
  const PatchState existing = m_patches.value(id);
  PatchState merged;
  merged.nickname = mergeField(existing.nickname, patch.nickname, source);
  merged.avatarUrl = mergeField(existing.avatarUrl, patch.avatarUrl, source);
  merged.accountLabel = mergeField(existing.accountLabel, patch.accountLabel, source);
  if (merged.isEmpty()) return;
  m_patches.insert(id, merged);
}

// A blank value leaves the field alone, so a patch cannot erase a text. A stored realtime "Ann"
// withstands a summary "Anna", while a realtime value replaces either kind and a summary replaces
// a summary.
std::optional<FriendIdentityProjectionViewModel::PatchField> FriendIdentityProjectionViewModel::mergeField(
    const std::optional<PatchField>& existing, const std::optional<QString>& value, PatchSource source) {
  const QString trimmed = value.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return existing;
  if (existing && existing->source == PatchSource::realtime && source == PatchSource::summary) return existing;
  return PatchField{trimmed, source};
}

void FriendIdentityProjectionViewModel::publishRevision() {
  // Counted up before the signal, so a directly connected slot already sees the new revision.
  ++m_revision;
  Q_EMIT changed();
}

ContactsSnapshotRequestScope::ContactsSnapshotRequestScope(FriendIdentityProjectionViewModel* projection)
    : m_projection(projection), m_requestId(projection ? projection->beginContactsSnapshotRequest() : 0) {}

// Ending in the destructor also covers early returns and exceptions; a request left open would
// keep contactsSnapshotRequestsSettled from being emitted.
ContactsSnapshotRequestScope::~ContactsSnapshotRequestScope() {
  if (m_projection) m_projection->endContactsSnapshotRequest(m_requestId);
}

}  // namespace tovan
