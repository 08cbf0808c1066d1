/*
 * Holds one group's summary and runs the requests that change it: refresh, rename, member removal,
 * disbanding and an agent's status. Each request checks its preconditions, awaits the repository,
 * stores the returned summary and emits changed. The operations returning bool give false when
 * nothing was sent, give true once the request went through, and rethrow when it failed. The view
 * model may be destroyed during an await, so an AwaitGuard is tested before its members are used
 * again.
 */
#include "features/chat/presentation/groups/group_profile_view_model.h"

#include "core/async/await_guard.h"
#include "core/logging/log_categories.h"
#include "features/chat/domain/groups/group_member_rules.h"

namespace tovan {
namespace {

// Outside the coroutines: a logging statement's local type must not end up in a coroutine frame.
void logIgnoredGroupRefreshFailure(const char* after, const std::exception& error) {
  qCInfo(lcChatStore) << "group detail refresh after" << after << "failed:" << error.what();
}

}  // namespace

GroupProfileViewModel::GroupProfileViewModel(ChatRepository* repository, QString conversationId, QString currentUserId,
                                             DmConversationSummary summary, QObject* parent)
    : QObject(parent),
      m_repository(repository),
      m_conversationId(std::move(conversationId)),
      m_currentUserId(std::move(currentUserId)),
      m_summary(std::move(summary)) {}

bool GroupProfileViewModel::isDisbanded() const {
  // A missing reason is read as empty text, and surrounding spaces do not affect the comparison.
  return m_summary.unavailableReason().value_or(QString()).trimmed() == kGroupDisbandedReason;
}

bool GroupProfileViewModel::canEditGroup() const { return m_summary.isOwner() && !isDisbanded(); }

// Emits nothing, so a caller can finish its updates and then signal once.
void GroupProfileViewModel::setSummary(const DmConversationSummary& summary) { m_summary = summary; }

// Exceptions pass to the caller. An empty result keeps the current summary and emits nothing.
QCoro::Task<void> GroupProfileViewModel::refresh() {
  if (!m_repository) co_return;
  AwaitGuard guard(this);
  // The copy lives in the coroutine frame, so the id stays valid even if the view model is
  // destroyed during the fetch.
  const QString id = m_conversationId;
  const std::optional<DmConversationSummary> detail = co_await m_repository->fetchConversationDetail(id);
  if (!guard || !detail) co_return;
  guard->setSummary(*detail);
  Q_EMIT guard->changed();
}

QCoro::Task<bool> GroupProfileViewModel::renameGroup(QString title) {
  const QString trimmed = title.trimmed();
  if (!canEditGroup() || trimmed.isEmpty() || !m_repository) co_return false;
  AwaitGuard guard(this);
  Q_EMIT changed();
  std::optional<DmConversationSummary> updated;
  try {
    const QString id = m_conversationId;
    updated = co_await m_repository->updateGroupProfile(id, trimmed);
  } catch (...) {
    if (guard) Q_EMIT guard->changed();
    throw;
  }
  // The rename went through even though the view model is gone, so the answer is still true.
  if (!guard) co_return true;
  if (updated) guard->setSummary(*updated);
  Q_EMIT guard->changed();
  co_return true;
}

QCoro::Task<bool> GroupProfileViewModel::removeMember(QString memberId) {
  const QString id = memberId.trimmed();
  if (isDisbanded() || id.isEmpty() || !m_repository) co_return false;
  const bool self = id == m_currentUserId.trimmed();
  AwaitGuard guard(this);
  Q_EMIT changed();
  // A local QPointer lets the later fetch test whether the repository still exists after the first
  // await.
  QPointer<ChatRepository> repository = m_repository;
  const QString conversationId = m_conversationId;
  try {
    co_await repository->removeConversationMember(conversationId, id);
  } catch (...) {
    if (guard) Q_EMIT guard->changed();
    throw;
  }
  if (!guard) co_return true;
  // Applied before the reload, so a viewer who left is marked as no longer a member even if the
  // fetch fails or returns nothing.
  if (self) guard->setSummary(guard->summaryAfterMemberRemoval(id, guard->summary()));
  std::optional<DmConversationSummary> detail;
  try {
    if (repository) detail = co_await repository->fetchConversationDetail(conversationId);
  } catch (const std::exception& error) {
    // The removal has already succeeded, so a failed reload is only logged and the method still
    // returns true.
    logIgnoredGroupRefreshFailure("a member removal", error);
  }
  if (!guard) co_return true;
  if (detail) guard->setSummary(guard->summaryAfterMemberRemoval(id, *detail));
  Q_EMIT guard->changed();
  co_return true;
}

// Fills in the reason only when the viewer is the one removed and the group has none yet. Removing
// someone else, or a reason already present, returns the summary unchanged. The member list is not
// touched here.
DmConversationSummary GroupProfileViewModel::summaryAfterMemberRemoval(const QString& memberId,
                                                                       const DmConversationSummary& summary) const {
  if (summary.type() != QLatin1String("group")) return summary;
  const QString reason = summary.unavailableReason().value_or(QString()).trimmed();
  if (reason == kGroupDisbandedReason) return summary;
  if (memberId == m_currentUserId.trimmed() && reason.isEmpty()) {
    DmConversationSummary::Changes changes;
    changes.unavailableReason = OptionalUpdate<QString>(kGroupMemberRequiredReason);
    return summary.copyWith(changes);
  }
  return summary;
}

QCoro::Task<bool> GroupProfileViewModel::disbandGroup() {
  if (!m_summary.isOwner() || isDisbanded() || !m_repository) co_return false;
  AwaitGuard guard(this);
  Q_EMIT changed();
  std::optional<DmConversationSummary> updated;
  try {
    const QString id = m_conversationId;
    updated = co_await m_repository->disbandGroup(id);
  } catch (...) {
    if (guard) Q_EMIT guard->changed();
    throw;
  }
  if (!guard) co_return true;
  // Without a returned summary the old one stays, yet the result is still true.
  if (updated) guard->setSummary(*updated);
  Q_EMIT guard->changed();
  co_return true;
}

// Shows an agent's new status at once on a copy of the members, then reloads. " Accepted " is read
// as "accepted"; statuses other than the two accepted here are ignored.
QCoro::Task<void> GroupProfileViewModel::reconcileAgentRelationshipStatus(QString agentId, QString status) {
  const QString id = agentId.trimmed();
  const QString value = status.trimmed().toLower();
  if (id.isEmpty() || (value != QLatin1String("pending") && value != QLatin1String("accepted"))) co_return;
  QList<ChatConversationMember> members = m_summary.members();
  bool replaced = false;
  for (ChatConversationMember& member : members) {
    if (member.memberType != QLatin1String("agent")) continue;
    // The connection id is the key when the member has one, otherwise the member id.
    const QString memberKey = member.agentConnectionId.value_or(member.memberId()).trimmed();
    if (memberKey != id) continue;
    member = member.copyWithRelationshipStatus(value);
    replaced = true;
  }
  // With no matching agent there is neither a signal nor a reload.
  if (!replaced) co_return;
  DmConversationSummary::Changes changes;
  changes.members = members;
  setSummary(m_summary.copyWith(changes));
  Q_EMIT changed();
  AwaitGuard guard(this);
  try {
    // The fetched summary replaces the local edit; if the fetch fails, the edit stays.
    co_await refresh();
  } catch (const std::exception& error) {
    logIgnoredGroupRefreshFailure("an agent status change", error);
  }
}

}  // namespace tovan
