/*
 * Pages through the messages of one relationship and runs its deletion, publishing progress by
 * replacing the whole state and emitting changed(). load() starts over at page 1 and keeps the
 * snapshot time of that answer; loadOlder() asks for the next page against it. Both feed one store
 * keyed by message id, from which each published list is sorted anew. A generation number, raised
 * by load() and dispose(), lets a request notice after its await that its answer is out of date.
 * Deletion runs beside the paging and shares only the isDeleting flag with it.
 */
#include "features/agents/presentation/relationships/agent_relationship_history_view_model.h"

#include <algorithm>

#include "core/async/await_guard.h"
#include "core/network/api_exception.h"
#include "features/agents/presentation/relationships/agent_relationship_management_view_model.h"

namespace tovan {

AgentRelationshipHistoryViewModel::AgentRelationshipHistoryViewModel(
    QString agentId, AgentRelationship relationship, std::shared_ptr<AgentRelationshipManagementRepository> repository,
    QObject* parent)
    : QObject(parent),
      m_agentId(agentId.trimmed()),
      m_relationship(std::move(relationship)),
      m_repository(std::move(repository)) {}

// Rethrowing is how the type behind the exception_ptr is recovered, so failure must not be null.
// Either sign is enough: status 400 with code "1004" counts as unavailable, while an exception of
// another type does not.
bool AgentRelationshipHistoryViewModel::isUnavailable(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    return error.statusCode() == 404 || error.code() == QStringLiteral("1004");
  } catch (...) {
    return false;
  }
}

// The only place m_state is replaced, so after dispose() neither the state nor its listeners see a
// late result.
void AgentRelationshipHistoryViewModel::setState(AgentRelationshipHistoryState state) {
  if (m_disposed) return;
  m_state = std::move(state);
  Q_EMIT changed();
}

// Pages may overlap: with a, b stored and b, c arriving, the order becomes a, b, c and b takes the
// newer content.
void AgentRelationshipHistoryViewModel::merge(const QList<AgentRelationshipMessage>& messages) {
  for (const AgentRelationshipMessage& message : messages) {
    if (!m_messages.contains(message.id)) m_order.append(message.id);
    m_messages.insert(message.id, message);
  }
}

QList<AgentRelationshipMessage> AgentRelationshipHistoryViewModel::sortedMessages() const {
  QList<AgentRelationshipMessage> sorted;
  sorted.reserve(m_order.size());
  for (const QString& id : m_order) sorted.append(m_messages.value(id));
  // A stable sort keeps messages that compare equal in arrival order, so they don't swap places
  // between rebuilds.
  std::stable_sort(sorted.begin(), sorted.end(), agentRelationshipMessageLess);
  return sorted;
}

QCoro::Task<void> AgentRelationshipHistoryViewModel::load() {
  // A load or loadOlder still waiting holds the previous number and drops its answer on return.
  const qint64 generation = ++m_generation;
  m_order.clear();
  m_messages.clear();
  m_page = 0;
  m_totalPages = 0;
  m_snapshotAt.reset();
  AgentRelationshipHistoryState loading;
  loading.isLoading = true;
  // A reload can overlap a deletion, so the flag is carried over instead of being reset with the
  // rest.
  loading.isDeleting = m_state.isDeleting;
  setState(loading);
  AwaitGuard<AgentRelationshipHistoryViewModel> guard(this);
  std::optional<AgentRelationshipMessagePage> answer;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentRelationshipMessagePage> request =
        m_repository->listMessages(m_agentId, 1, m_relationship.relationshipId, kPageSize, std::nullopt);
    answer = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || m_disposed || m_generation != generation) co_return;
  AgentRelationshipHistoryState next;
  next.isDeleting = m_state.isDeleting;
  if (answer) {
    merge(answer->messages);
    m_page = answer->page;
    m_totalPages = answer->totalPages;
    m_snapshotAt = answer->snapshotAt;
    next.messages = sortedMessages();
    next.hasMore = m_page < m_totalPages;
  } else {
    m_order.clear();
    m_messages.clear();
    // The page counters are still 0 here, so hasMore stays false and loadOlder() does nothing
    // until a retry succeeds.
    next.errorMessage = apiErrorText(failure, QStringLiteral("历史记录加载失败，请重试"));
    next.isRelationshipUnavailable = isUnavailable(failure);
  }
  setState(next);
}

QCoro::Task<void> AgentRelationshipHistoryViewModel::loadOlder() {
  if (m_state.isLoading || m_state.isLoadingOlder || !m_state.hasMore) co_return;
  const qint64 generation = m_generation;
  AgentRelationshipHistoryState loading;
  loading.messages = sortedMessages();
  loading.isLoadingOlder = true;
  loading.hasMore = true;
  loading.isDeleting = m_state.isDeleting;
  setState(loading);
  AwaitGuard<AgentRelationshipHistoryViewModel> guard(this);
  std::optional<AgentRelationshipMessagePage> answer;
  std::exception_ptr failure;
  // A blank snapshot time is sent as none.
  const std::optional<QString> snapshot =
      m_snapshotAt && !m_snapshotAt->trimmed().isEmpty() ? m_snapshotAt : std::nullopt;
  try {
    QCoro::Task<AgentRelationshipMessagePage> request =
        m_repository->listMessages(m_agentId, m_page + 1, m_relationship.relationshipId, kPageSize, snapshot);
    answer = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || m_disposed || m_generation != generation) co_return;
  if (answer) {
    merge(answer->messages);
    m_page = answer->page;
    m_totalPages = answer->totalPages;
  }
  // After a failure m_page is unchanged: at page 1 of 3, hasMore is still true and the next call
  // asks for page 2 again. The messages already held remain in the list.
  AgentRelationshipHistoryState next;
  next.messages = sortedMessages();
  next.hasMore = m_page < m_totalPages;
  next.isDeleting = m_state.isDeleting;
  if (!answer) {
    next.loadOlderErrorMessage = apiErrorText(failure, QStringLiteral("更早的历史记录加载失败，请重试"));
  }
  setState(next);
}

QCoro::Task<std::optional<AgentRelationshipDeleteResult>> AgentRelationshipHistoryViewModel::deleteRelationship() {
  if (m_state.isDeleting) co_return std::nullopt;
  AgentRelationshipHistoryState deleting = m_state;
  deleting.isDeleting = true;
  setState(deleting);
  AwaitGuard<AgentRelationshipHistoryViewModel> guard(this);
  std::optional<AgentRelationshipDeleteResult> result;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentRelationshipDeleteResult> request =
        m_repository->deleteRelationship(m_agentId, m_relationship.relationshipId);
    result = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  // The generation is not compared here, because a load() started meanwhile has copied isDeleting
  // and the flag must still be cleared. The state is copied afresh so that messages loaded during
  // the wait survive.
  if (guard) {
    AgentRelationshipHistoryState done = m_state;
    done.isDeleting = false;
    setState(done);
  }
  // Rethrown only after the flag is cleared, so a failed deletion can be tried again.
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

void AgentRelationshipHistoryViewModel::updateRelationship(const AgentRelationship& relationship) {
  if (m_disposed) return;
  if (relationship.relationshipId != m_relationship.relationshipId || relationship == m_relationship) return;
  m_relationship = relationship;
  Q_EMIT changed();
}

// An open request is not cancelled; its answer is ignored when it arrives.
void AgentRelationshipHistoryViewModel::dispose() {
  m_disposed = true;
  ++m_generation;
}

}  // namespace tovan
