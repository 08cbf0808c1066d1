/*
 * Runs the relationship search and turns the answers for friends and groups into one state for the
 * page. A text change clears everything and starts the debounce timer; when it fires, a first page
 * is requested for each type, and loadMore or retry request further or failed pages. Each answer
 * goes into the bucket of its type, and publish then rebuilds the combined state and emits
 * changed. A generation number, raised by search, retry and dispose, tells a returning request
 * whether its answer is still wanted.
 */
#include "features/agents/presentation/relationships/agent_relationship_search_view_model.h"

#include <QSet>
#include <vector>

#include "core/async/await_guard.h"
#include "core/async/detached.h"

namespace tovan {

AgentRelationshipSearchViewModel::AgentRelationshipSearchViewModel(
    QString agentId, QList<AgentRelationshipFriendIdentity> identities,
    std::shared_ptr<AgentRelationshipManagementRepository> repository, QObject* parent)
    : QObject(parent), m_agentId(agentId.trimmed()), m_repository(std::move(repository)), m_identities(identities) {
  m_debounce.setSingleShot(true);
  m_debounce.setInterval(kDebounceMs);
  // Query and generation are read when the timer fires. search() restarts the timer on each
  // change, so they belong to the latest text.
  connect(&m_debounce, &QTimer::timeout, this,
          [this] { runDetached(loadInitial(m_state.query, m_generation), QStringLiteral("relationship search")); });
}

// Text is compared and sent trimmed and in lower case, so " ABC " searches for "abc". Blank text
// clears the results and starts no request.
void AgentRelationshipSearchViewModel::search(const QString& text) {
  const QString query = text.trimmed().toLower();
  // Raised before anything is reset, so that answers still on their way no longer match, even if
  // the same text is entered again.
  ++m_generation;
  m_debounce.stop();
  m_friends.reset();
  m_groups.reset();
  m_state = AgentRelationshipSearchState();
  m_state.query = query;
  if (!m_disposed) Q_EMIT changed();
  if (!query.isEmpty()) m_debounce.start();
}

QCoro::Task<void> AgentRelationshipSearchViewModel::loadInitial(QString query, qint64 generation) {
  if (!isCurrent(query, generation)) co_return;
  // QCoro tasks start running when called, so both requests are under way before the first
  // co_await. The awaits only wait for the two to finish.
  QCoro::Task<void> friends = loadFirstPage(query, generation, AgentRelationshipType::friend_);
  QCoro::Task<void> groups = loadFirstPage(query, generation, AgentRelationshipType::group);
  co_await std::move(friends);
  co_await std::move(groups);
}

// Adds answers by id. A known id keeps its place but takes the newer data: [a, b] merged with [b,
// c] gives [a, b, c] with b updated.
void AgentRelationshipSearchViewModel::merge(Bucket& target, const QList<AgentRelationship>& relationships) {
  for (const AgentRelationship& relationship : relationships) {
    if (!target.raw.contains(relationship.relationshipId)) target.order.append(relationship.relationshipId);
    target.raw.insert(relationship.relationshipId, relationship);
    target.resolved.insert(relationship.relationshipId, m_identities.resolve(relationship));
  }
}

QCoro::Task<void> AgentRelationshipSearchViewModel::loadFirstPage(QString query, qint64 generation,
                                                                  AgentRelationshipType type) {
  Bucket& target = bucket(type);
  target.loading = true;
  target.firstPageFailed = false;
  target.nextPageFailed = false;
  publish();
  AwaitGuard<AgentRelationshipSearchViewModel> guard(this);
  std::optional<AgentRelationshipPage> answer;
  // Catches a failure of the call as well as of the await; an empty answer then stands for failure
  // in the code below.
  try {
    QCoro::Task<AgentRelationshipPage> request = m_repository->listRelationships(m_agentId, kPageSize, 1, type, query);
    answer = co_await std::move(request);
  } catch (...) {
    answer.reset();
  }
  // The guard is tested first, because isCurrent reads members of this object.
  if (!guard || !isCurrent(query, generation)) co_return;
  Bucket& current = bucket(type);
  // A first page replaces what the bucket held, so rows from before a reload do not mix with the
  // new ones. A failure empties it too.
  current.order.clear();
  current.raw.clear();
  current.resolved.clear();
  current.loading = false;
  if (answer) {
    merge(current, answer->relationships);
    current.page = answer->page;
    current.totalPages = answer->totalPages;
  } else {
    current.page = 0;
    current.totalPages = 0;
    current.firstPageFailed = true;
  }
  publish();
}

// Requests the page after the last one merged and appends it. With page 1 of 3 it asks for page 2.
// A failure leaves rows and page number as they were, so the next attempt asks for the same page.
QCoro::Task<void> AgentRelationshipSearchViewModel::loadNextPage(QString query, qint64 generation,
                                                                 AgentRelationshipType type) {
  Bucket& target = bucket(type);
  target.loadingMore = true;
  target.nextPageFailed = false;
  publish();
  AwaitGuard<AgentRelationshipSearchViewModel> guard(this);
  std::optional<AgentRelationshipPage> answer;
  try {
    QCoro::Task<AgentRelationshipPage> request =
        m_repository->listRelationships(m_agentId, kPageSize, target.page + 1, type, query);
    answer = co_await std::move(request);
  } catch (...) {
    answer.reset();
  }
  if (!guard) co_return;
  Bucket& current = bucket(type);
  if (!isCurrent(query, generation)) {
    // A retry superseded this page: its flag must not stay set.
    if (!m_disposed && query == m_state.query) {
      current.loadingMore = false;
      publish();
    }
    co_return;
  }
  current.loadingMore = false;
  if (answer) {
    merge(current, answer->relationships);
    current.page = answer->page;
    current.totalPages = answer->totalPages;
  } else {
    current.nextPageFailed = true;
  }
  publish();
}

// Advances each type on its own: one whose first page failed starts again at page 1, one with
// pages left gets the next, and one that is busy or complete is skipped.
QCoro::Task<void> AgentRelationshipSearchViewModel::loadMore() {
  const QString query = m_state.query;
  const qint64 generation = m_generation;
  if (query.isEmpty() || m_disposed) co_return;
  std::vector<QCoro::Task<void>> started;
  for (AgentRelationshipType type : {AgentRelationshipType::friend_, AgentRelationshipType::group}) {
    const Bucket& target = bucket(type);
    if (target.loading || target.loadingMore) continue;
    if (target.firstPageFailed) {
      started.push_back(loadFirstPage(query, generation, type));
    } else if (target.page < target.totalPages) {
      started.push_back(loadNextPage(query, generation, type));
    }
  }
  for (QCoro::Task<void>& task : started) co_await std::move(task);
}

QCoro::Task<void> AgentRelationshipSearchViewModel::retry() {
  const QString query = m_state.query;
  if (query.isEmpty() || m_disposed) co_return;
  // Makes answers to earlier requests stale, so they cannot overwrite what this retry loads.
  const qint64 generation = ++m_generation;
  m_debounce.stop();
  QList<AgentRelationshipType> types;
  for (AgentRelationshipType type : {AgentRelationshipType::friend_, AgentRelationshipType::group}) {
    if (bucket(type).firstPageFailed) types.append(type);
  }
  // Only types with a failed first page are reloaded, so good results of the other type stay. If
  // neither failed, both are loaded again.
  if (types.isEmpty()) types = {AgentRelationshipType::friend_, AgentRelationshipType::group};
  std::vector<QCoro::Task<void>> started;
  for (AgentRelationshipType type : types) started.push_back(loadFirstPage(query, generation, type));
  for (QCoro::Task<void>& task : started) co_await std::move(task);
}

void AgentRelationshipSearchViewModel::updateFriendIdentities(
    const QList<AgentRelationshipFriendIdentity>& identities) {
  m_identities = AgentRelationshipFriendIdentityResolver(identities);
  for (Bucket* target : {&m_friends, &m_groups}) {
    for (const QString& id : std::as_const(target->order))
      target->resolved.insert(id, m_identities.resolve(target->raw.value(id)));
  }
  publish();
}

// Derives the whole state from the two buckets, so flags must be set in a bucket before calling
// this. The state is stored before changed is emitted, because listeners read it at once.
void AgentRelationshipSearchViewModel::publish() {
  if (m_disposed) return;
  AgentRelationshipSearchState next;
  next.query = m_state.query;
  QSet<QString> taken;
  bool anyLoading = false, anyLoadingMore = false, anyFailure = false, anyMore = false;
  for (const Bucket* target : {&m_friends, &m_groups}) {
    for (const QString& id : target->order) {
      // An id present in both buckets appears once, with the friend entry winning.
      if (taken.contains(id)) continue;
      taken.insert(id);
      next.results.append(target->resolved.value(id));
    }
    anyLoading = anyLoading || target->loading;
    anyLoadingMore = anyLoadingMore || target->loadingMore;
    anyFailure = anyFailure || target->firstPageFailed || target->nextPageFailed;
    // A failed first page counts as more to load, so loadMore can ask for it again.
    anyMore = anyMore || target->firstPageFailed || target->page < target->totalPages;
  }
  // With rows on screen, loading is reported as loading more, even if it is the other type's first
  // page. If friends return 5 rows and groups fail, the state has 5 results, a
  // loadMoreErrorMessage and hasMore set, but no errorMessage.
  next.isLoading = next.results.isEmpty() && anyLoading;
  next.isLoadingMore = !next.results.isEmpty() && (anyLoading || anyLoadingMore);
  if (next.results.isEmpty() && !anyLoading && anyFailure)
    next.errorMessage = QStringLiteral("关系搜索失败，请稍后重试");
  if (!next.results.isEmpty() && anyFailure) next.loadMoreErrorMessage = QStringLiteral("部分关系搜索失败，请重试");
  next.hasMore = anyMore;
  m_state = std::move(next);
  Q_EMIT changed();
}

// Silences the view model without destroying it: the timer stops, pending answers fail isCurrent,
// and publish does nothing.
void AgentRelationshipSearchViewModel::dispose() {
  m_disposed = true;
  ++m_generation;
  m_debounce.stop();
}

}  // namespace tovan
