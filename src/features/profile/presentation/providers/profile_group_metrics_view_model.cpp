/*
 * Counts active groups by keeping one flag per trimmed conversation id and a running total of the
 * true flags. Snapshots and single summaries both go through applySummary(), which alone adds
 * groups; markGroupUnavailable() can only switch a known one off. The total must move with every
 * flag change, since it is never recounted from the hash.
 */
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"

namespace tovan {

ProfileGroupMetricsViewModel::ProfileGroupMetricsViewModel(const QString& currentUserId, ChatRepository* store,
                                                           QObject* parent)
    : QObject(parent), m_userId(currentUserId.trimmed()) {
  if (!store) return;
  // Read before connecting, so the count is already right when construction ends. It is silent
  // because nobody can be listening yet.
  consumeSnapshot(store->currentSnapshot(), false);
  m_subscription = connect(store, &ChatRepository::snapshots, this,
                           [this](const FriendDmSnapshot& snapshot) { consumeSnapshot(snapshot, true); });
}

ProfileGroupMetricsViewModel::ProfileGroupMetricsViewModel(const QString& currentUserId,
                                                           const FriendDmSnapshot& initial, QObject* parent)
    : QObject(parent), m_userId(currentUserId.trimmed()) {
  consumeSnapshot(initial, false);
}

// An unavailable summary or a non-blank reason rules the group out first. An empty member list
// then counts as active; otherwise the user must appear in it as a member of type "user".
bool ProfileGroupMetricsViewModel::isActiveGroup(const DmConversationSummary& summary) const {
  if (!summary.isAvailable()) return false;
  if (!summary.unavailableReason().value_or(QString()).trimmed().isEmpty()) return false;
  if (summary.members().isEmpty()) return true;
  for (const ChatConversationMember& member : summary.members()) {
    if (member.memberType.trimmed().toLower() == QLatin1String("user") &&
        member.userId.value_or(QString()).trimmed() == m_userId) {
      return true;
    }
  }
  return false;
}

void ProfileGroupMetricsViewModel::applySummary(const DmConversationSummary& summary) {
  if (summary.type().trimmed().toLower() != QLatin1String("group")) return;
  const QString key = summary.conversationId().trimmed();
  if (key.isEmpty()) return;
  const bool active = isActiveGroup(summary);
  auto it = m_groupActivity.find(key);
  if (it == m_groupActivity.end()) {
    m_groupActivity.insert(key, active);
    if (active) ++m_activeCount;
    return;
  }
  // The total moves by one only when the flag flips, so applying the same summary twice leaves it
  // unchanged.
  if (it.value() == active) return;
  it.value() = active;
  m_activeCount += active ? 1 : -1;
}

void ProfileGroupMetricsViewModel::consumeSnapshot(const FriendDmSnapshot& snapshot, bool notify) {
  if (m_disposing) return;
  // Comparing totals gives at most one signal per snapshot. If one group turns active and another
  // inactive, the total is equal again and nothing is emitted.
  const int before = m_activeCount;
  for (const DmConversationSummary& summary : snapshot.conversations()) applySummary(summary);
  if (notify && m_activeCount != before) Q_EMIT changed();
}

void ProfileGroupMetricsViewModel::applySnapshot(const FriendDmSnapshot& snapshot) { consumeSnapshot(snapshot, true); }

void ProfileGroupMetricsViewModel::updateConversationSummary(const DmConversationSummary& summary) {
  if (m_disposing) return;
  const int before = m_activeCount;
  applySummary(summary);
  if (m_activeCount != before) Q_EMIT changed();
}

void ProfileGroupMetricsViewModel::markGroupUnavailable(const QString& conversationId) {
  const QString key = conversationId.trimmed();
  auto it = m_groupActivity.find(key);
  if (key.isEmpty() || it == m_groupActivity.end() || !it.value()) return;
  it.value() = false;
  --m_activeCount;
  // After dispose() the flag and total are still updated, but silently.
  if (!m_disposed) Q_EMIT changed();
}

void ProfileGroupMetricsViewModel::startDispose() {
  if (m_disposing) return;
  m_disposing = true;
  if (m_subscription) disconnect(m_subscription);
  m_subscription = {};
}

// Disposal finishes synchronously; the task is complete as soon as it is returned.
QCoro::Task<void> ProfileGroupMetricsViewModel::disposeAsync() {
  dispose();
  co_return;
}

void ProfileGroupMetricsViewModel::dispose() {
  startDispose();
  m_disposed = true;
}

}  // namespace tovan
