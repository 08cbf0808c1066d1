/*
 * Holds who can be mentioned in a group message, narrowed by a query, together with what the user
 * has picked. Members given at construction, or fetched through loadIfNeeded and retry, are turned
 * into m_allCandidates, and candidates() filters that list on demand, so a query never alters it.
 * The selection stores targets rather than candidates and is kept across a reload or a new query.
 * Views listen to changed and read the state again.
 */
#include "features/chat/presentation/groups/group_mention_picker_view_model.h"

#include "core/async/await_guard.h"

namespace tovan {
namespace {

// Type and id alone decide a match, so a pick still matches after a reload has built new candidate
// objects.
bool sameTarget(const MessageMentionTarget& a, const MessageMentionTarget& b) {
  return a.targetType == b.targetType && a.targetId == b.targetId;
}

}  // namespace

GroupMentionPickerViewModel::GroupMentionPickerViewModel(QString conversationId, QString currentUserId,
                                                         QHash<QString, QString> friendRemarks,
                                                         QList<ChatConversationMember> members,
                                                         ChatRepository* repository, QObject* parent)
    : QObject(parent),
      m_repository(repository),
      m_hasRepository(repository != nullptr),
      m_conversationId(conversationId.trimmed()),
      m_currentUserId(currentUserId.trimmed()),
      m_friendRemarks(std::move(friendRemarks)),
      m_members(std::move(members)) {
  m_allCandidates = groupMentionCandidates(m_members, m_currentUserId, m_friendRemarks);
}

GroupMentionPickerViewModel* GroupMentionPickerViewModel::memoryOnly(QString currentUserId,
                                                                     QHash<QString, QString> friendRemarks,
                                                                     QList<ChatConversationMember> members,
                                                                     QObject* parent) {
  // The empty conversation id and the null repository each stop loadIfNeeded and retry, so the
  // given members stay as they are.
  return new GroupMentionPickerViewModel(QString(), std::move(currentUserId), std::move(friendRemarks),
                                         std::move(members), nullptr, parent);
}

QCoro::Task<void> GroupMentionPickerViewModel::loadIfNeeded() {
  if (m_loadRequested || !m_hasRepository || m_conversationId.isEmpty()) co_return;
  // Set before the await, so a second call during the load stops at the check above. It stays set
  // after a failure, which leaves retry as the way to load again.
  m_loadRequested = true;
  co_await retry();
}

QCoro::Task<void> GroupMentionPickerViewModel::retry() {
  if (!m_repository || m_conversationId.isEmpty() || m_loading) co_return;
  m_loading = true;
  m_error = false;
  m_errorText.reset();
  Q_EMIT changed();
  AwaitGuard guard(this);
  bool failed = false;
  std::optional<DmConversationSummary> detail;
  try {
    const QString id = m_conversationId;
    detail = co_await m_repository->fetchConversationDetail(id);
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  // An empty result without an exception keeps the old members and sets no error.
  if (detail) {
    guard->m_members = detail->members();
    guard->m_allCandidates = groupMentionCandidates(guard->m_members, guard->m_currentUserId, guard->m_friendRemarks);
  }
  guard->m_error = failed;
  if (failed) guard->m_errorText = QStringLiteral("群成员加载失败");
  // Cleared before the signal, so a listener reading isLoading sees the finished state.
  guard->m_loading = false;
  Q_EMIT guard->changed();
}

QList<GroupMentionPickerCandidate> GroupMentionPickerViewModel::candidates() const {
  return filterGroupMentionCandidates(m_allCandidates, m_query);
}

QList<GroupMentionPickerCandidate> GroupMentionPickerViewModel::selectedCandidates() const {
  const QList<GroupMentionPickerCandidate> current = candidates();
  QList<GroupMentionPickerCandidate> out;
  // The selection drives the outer loop: with B then A picked and the list ordered A, B, the
  // result is B, A.
  for (const MessageMentionTarget& target : m_selection) {
    for (const GroupMentionPickerCandidate& candidate : current) {
      if (sameTarget(candidate.target, target)) {
        out.append(candidate);
        break;
      }
    }
  }
  return out;
}

bool GroupMentionPickerViewModel::isSelected(const MessageMentionTarget& target) const {
  for (const MessageMentionTarget& selected : m_selection) {
    if (sameTarget(selected, target)) return true;
  }
  return false;
}

void GroupMentionPickerViewModel::setQuery(const QString& text) {
  if (text == m_query) return;
  m_query = text;
  Q_EMIT changed();
}

void GroupMentionPickerViewModel::toggleMultiSelect() {
  m_multiSelect = !m_multiSelect;
  // Leaving multi-select drops the picks, while entering it keeps what was already selected.
  if (!m_multiSelect) m_selection.clear();
  Q_EMIT changed();
}

void GroupMentionPickerViewModel::toggleCandidate(const GroupMentionPickerCandidate& candidate) {
  for (qsizetype i = 0; i < m_selection.size(); ++i) {
    if (sameTarget(m_selection.at(i), candidate.target)) {
      m_selection.removeAt(i);
      Q_EMIT changed();
      return;
    }
  }
  m_selection.append(candidate.target);
  Q_EMIT changed();
}

void GroupMentionPickerViewModel::removeSelected(const MessageMentionTarget& target) {
  m_selection.removeIf([&target](const MessageMentionTarget& selected) { return sameTarget(selected, target); });
  Q_EMIT changed();
}

}  // namespace tovan
