#include "features/agents/presentation/relationships/agent_relationship_management_view_model.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"

namespace tovan {
namespace {

const QString kRelationshipLoadFailed = QStringLiteral("关系加载失败，请重试");
const QString kRelationshipRefreshFailed = QStringLiteral("关系刷新失败，请重试");
const QString kRelationshipMoreFailed = QStringLiteral("部分关系加载失败，请重试");
const QString kRelationshipDenied = QStringLiteral("无权查看该 Agent 的关系");

bool isRelationshipPermissionError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    return error.code() == AgentRelationshipManagementViewModel::kPermissionDeniedCode;
  } catch (...) {
    return false;
  }
}

}  // namespace

QString AgentRelationshipDeleteFeedback::failureMessage(const AgentRelationship& relationship) {
  if (!relationship.isActive()) return QStringLiteral("删除会话失败，请稍后重试");
  return relationship.isFriend() ? QStringLiteral("解除好友失败，请稍后重试")
                                 : QStringLiteral("退出群聊失败，请稍后重试");
}

AgentRelationshipManagementViewModel::AgentRelationshipManagementViewModel(
    QString agentId, QList<AgentRelationshipFriendIdentity> identities,
    std::shared_ptr<AgentRelationshipManagementRepository> repository, QObject* parent)
    : QObject(parent),
      m_agentId(agentId.trimmed()),
      m_repository(std::move(repository)),
      m_identities(identities),
      m_refreshGate(m_agentId, {}) {
  m_refreshSubscription = m_repository->refreshSignals();
  if (m_refreshSubscription) {
    connect(m_refreshSubscription.get(), &AgentRelationshipRefreshStream::signalReceived, this,
            &AgentRelationshipManagementViewModel::handleRefreshSignal);
  }
  m_state = {collectionState(m_friends), collectionState(m_groups), {}, std::nullopt, false};
}

AgentRelationshipManagementViewModel::~AgentRelationshipManagementViewModel() { dispose(); }

AgentRelationship AgentRelationshipManagementViewModel::enrich(const AgentRelationship& relationship) const {
  return AgentRelationshipPermissionMetadataResolver::enrich(m_groupMetadata, m_identities.resolve(relationship),
                                                             m_visitors);
}

void AgentRelationshipManagementViewModel::merge(AgentRelationshipType type,
                                                 const QList<AgentRelationship>& relationships) {
  Bucket& target = bucket(type);
  for (const AgentRelationship& relationship : relationships) {
    const QString& id = relationship.relationshipId;
    if (m_deletedIds.contains(id)) continue;
    if (!target.raw.contains(id)) target.order.append(id);
    target.raw.insert(id, relationship);
    target.enriched.insert(id, enrich(relationship));
  }
}

void AgentRelationshipManagementViewModel::replace(AgentRelationshipType type,
                                                   const QList<AgentRelationship>& relationships) {
  bucket(type).clear();
  merge(type, relationships);
}

QList<AgentRelationship> AgentRelationshipManagementViewModel::allEnriched() const {
  QList<AgentRelationship> all;
  for (const Bucket* source : {&m_friends, &m_groups}) {
    for (const QString& id : source->order) all.append(source->enriched.value(id));
  }
  return all;
}

QCoro::Task<bool> AgentRelationshipManagementViewModel::loadFirstPage(AgentRelationshipType type, bool silent) {
  Bucket& target = bucket(type);
  const qint64 generation = ++target.generation;
  if (!silent) target.clear();
  target.loading = !silent;
  target.loadingMore = false;
  target.page = 0;
  target.totalPages = 0;
  target.errorMessage.reset();
  target.loadMoreErrorMessage.reset();
  publish();
  AwaitGuard<AgentRelationshipManagementViewModel> guard(this);
  std::optional<AgentRelationshipPage> answer;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentRelationshipPage> request = m_repository->listRelationships(m_agentId, kPageSize, 1, type);
    answer = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return false;
  Bucket& current = bucket(type);
  if (current.generation != generation || m_disposed) co_return false;
  if (answer) {
    if (m_permissionDenied) co_return false;
    replace(type, answer->relationships);
    current.page = answer->page;
    current.totalPages = answer->totalPages;
    current.loading = false;
    current.errorMessage.reset();
    current.loadMoreErrorMessage.reset();
    m_refreshGate.syncRevisions(allEnriched());
    publish();
    co_return true;
  }
  if (isRelationshipPermissionError(failure)) {
    denyPermission(failure);
  } else {
    current.loading = false;
    if (silent) {
      current.loadMoreErrorMessage = apiErrorText(failure, kRelationshipRefreshFailed);
    } else {
      current.clear();
      current.errorMessage = apiErrorText(failure, kRelationshipLoadFailed);
    }
  }
  publish();
  co_return false;
}

QCoro::Task<bool> AgentRelationshipManagementViewModel::loadNextPage(AgentRelationshipType type) {
  Bucket& target = bucket(type);
  const qint64 generation = target.generation;
  const int nextPage = target.page + 1;
  target.loadingMore = true;
  target.loadMoreErrorMessage.reset();
  publish();
  AwaitGuard<AgentRelationshipManagementViewModel> guard(this);
  std::optional<AgentRelationshipPage> answer;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentRelationshipPage> request = m_repository->listRelationships(m_agentId, kPageSize, nextPage, type);
    answer = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return false;
  Bucket& current = bucket(type);
  bool applied = false;
  const bool isCurrent = current.generation == generation && !m_disposed;
  if (answer && isCurrent && !m_permissionDenied) {
    merge(type, answer->relationships);
    current.page = answer->page;
    current.totalPages = answer->totalPages;
    applied = true;
  } else if (!answer && isCurrent) {
    if (isRelationshipPermissionError(failure)) {
      denyPermission(failure);
      publish();
    } else {
      current.loadMoreErrorMessage = apiErrorText(failure, kRelationshipMoreFailed);
    }
  }
  if (current.generation == generation && !m_disposed) {
    current.loadingMore = false;
    publish();
  }
  co_return applied;
}

QCoro::Task<void> AgentRelationshipManagementViewModel::loadMoreOf(AgentRelationshipType type, bool force) {
  AwaitGuard<AgentRelationshipManagementViewModel> guard(this);
  if (std::optional<OneShot<bool>> running = bucket(type).rebuild) {
    co_await running->wait();
    if (!guard) co_return;
  }
  if (m_disposed || m_permissionDenied) co_return;
  if (bucket(type).rebuildNeeded) {
    if (!force) co_return;
    if (std::optional<OneShot<bool>> rebuild = startPaginationRebuild(type)) {
      co_await rebuild->wait();
      if (!guard) co_return;
    }
    if (m_disposed || bucket(type).rebuildNeeded) co_return;
  }
  Bucket& target = bucket(type);
  if (target.loadingMore || target.loading || m_refreshing) co_return;
  if (force && target.loadMoreErrorMessage && target.page == 0 && target.totalPages == 0) {
    // A failed silent refresh left the list without paging: "重试" reloads page 1 and keeps the list meanwhile.
    co_await loadFirstPage(type, true);
    co_return;
  }
  if (target.page < target.totalPages) co_await loadNextPage(type);
}

QCoro::Task<void> AgentRelationshipManagementViewModel::loadMoreOfBoth(bool force) {
  QCoro::Task<void> friends = loadMoreOf(AgentRelationshipType::friend_, force);
  QCoro::Task<void> groups = loadMoreOf(AgentRelationshipType::group, force);
  co_await std::move(friends);
  co_await std::move(groups);
}

QCoro::Task<void> AgentRelationshipManagementViewModel::loadMore(std::optional<AgentRelationshipType> type) {
  if (type) {
    co_await loadMoreOf(*type, false);
  } else {
    co_await loadMoreOfBoth(false);
  }
}

QCoro::Task<void> AgentRelationshipManagementViewModel::retryLoadMore(std::optional<AgentRelationshipType> type) {
  if (type) {
    co_await loadMoreOf(*type, true);
  } else {
    co_await loadMoreOfBoth(true);
  }
}

std::optional<OneShot<bool>> AgentRelationshipManagementViewModel::startPaginationRebuild(AgentRelationshipType type) {
  Bucket& target = bucket(type);
  if (target.rebuild) return target.rebuild;
  if (m_disposed || !target.rebuildNeeded) return std::nullopt;
  OneShot<bool> done;
  target.rebuild = done;
  runDetached(runPaginationRebuild(type, done), QStringLiteral("relationship pagination rebuild"));
  return done;
}

QCoro::Task<void> AgentRelationshipManagementViewModel::runPaginationRebuild(AgentRelationshipType type,
                                                                             OneShot<bool> done) {
  AwaitGuard<AgentRelationshipManagementViewModel> guard(this);
  bucket(type).rebuildNeeded = false;
  const bool applied = co_await loadFirstPage(type, true);
  if (!guard) {
    done.complete(false);
    co_return;
  }
  Bucket& target = bucket(type);
  if (!applied && !m_permissionDenied) target.rebuildNeeded = true;
  if (target.rebuild && target.rebuild->sameAs(done)) target.rebuild.reset();
  done.complete(applied);
}

void AgentRelationshipManagementViewModel::invalidatePaginationRebuild() {
  for (Bucket* target : {&m_friends, &m_groups}) {
    target->rebuildNeeded = false;
    target->rebuild.reset();
  }
}

QCoro::Task<void> AgentRelationshipManagementViewModel::refresh() {
  invalidatePaginationRebuild();
  if (m_refreshing) {
    m_refreshRequestedAgain = true;
    co_return;
  }
  co_await refreshSilently();
}

QCoro::Task<void> AgentRelationshipManagementViewModel::refreshSilently() {
  AwaitGuard<AgentRelationshipManagementViewModel> guard(this);
  m_refreshing = true;
  do {
    m_refreshRequestedAgain = false;
    QCoro::Task<bool> friends = loadFirstPage(AgentRelationshipType::friend_, true);
    QCoro::Task<bool> groups = loadFirstPage(AgentRelationshipType::group, true);
    co_await std::move(friends);
    co_await std::move(groups);
    if (!guard) co_return;
  } while (!m_disposed && m_refreshRequestedAgain);
  m_refreshing = false;
}

void AgentRelationshipManagementViewModel::handleRefreshSignal(const AgentRelationshipRefreshSignal& signal) {
  if (m_disposed) return;
  if (m_refreshGate.shouldRefresh(signal, allEnriched())) {
    runDetached(refresh(), QStringLiteral("relationship refresh"));
  }
}

QCoro::Task<void> AgentRelationshipManagementViewModel::load() {
  invalidatePaginationRebuild();
  m_permissionDenied = false;
  m_permissionDeniedMessage.reset();
  QCoro::Task<bool> friends = loadFirstPage(AgentRelationshipType::friend_, false);
  QCoro::Task<bool> groups = loadFirstPage(AgentRelationshipType::group, false);
  co_await std::move(friends);
  co_await std::move(groups);
}

QCoro::Task<void> AgentRelationshipManagementViewModel::retry(AgentRelationshipType type) {
  co_await loadFirstPage(type, false);
}

QCoro::Task<std::optional<AgentRelationshipDeleteResult>> AgentRelationshipManagementViewModel::deleteRelationship(
    AgentRelationship relationship) {
  const QString id = relationship.relationshipId.trimmed();
  if (m_deletingIds.contains(id)) co_return std::nullopt;
  m_deletingIds.insert(id);
  publish();
  AwaitGuard<AgentRelationshipManagementViewModel> guard(this);
  std::optional<AgentRelationshipDeleteResult> result;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentRelationshipDeleteResult> request = m_repository->deleteRelationship(m_agentId, id);
    result = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    if (result && result->hidden && !m_disposed) {
      Bucket& target = bucket(relationship.type);
      target.raw.remove(id);
      target.enriched.remove(id);
      target.order.removeAll(id);
      m_deletedIds.insert(id);
      target.rebuildNeeded = true;
      startPaginationRebuild(relationship.type);
    }
    m_deletingIds.remove(id);
    publish();
  }
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

void AgentRelationshipManagementViewModel::setPermissionMetadata(QList<AgentGroupPermissionMetadata> groups,
                                                                 QList<AgentFriendPermissionVisitor> visitors) {
  m_groupMetadata = std::move(groups);
  m_visitors = std::move(visitors);
  for (Bucket* target : {&m_friends, &m_groups}) {
    for (const QString& id : std::as_const(target->order)) {
      const AgentRelationship next = enrich(target->raw.value(id));
      const AgentRelationship& stored = target->enriched[id];
      if (stored.name == next.name && stored.avatarUrl == next.avatarUrl && stored.account == next.account &&
          stored.permissionRelationshipId == next.permissionRelationshipId &&
          stored.isOverridden == next.isOverridden) {
        continue;
      }
      target->enriched.insert(id, next);
    }
  }
  publish();
}

void AgentRelationshipManagementViewModel::updateFriendIdentities(
    const QList<AgentRelationshipFriendIdentity>& identities) {
  m_identities = AgentRelationshipFriendIdentityResolver(identities);
  for (Bucket* target : {&m_friends, &m_groups}) {
    for (const QString& id : std::as_const(target->order)) target->enriched.insert(id, enrich(target->raw.value(id)));
  }
  publish();
}

void AgentRelationshipManagementViewModel::denyPermission(const std::exception_ptr& failure) {
  m_permissionDenied = true;
  m_permissionDeniedMessage = apiErrorText(failure, kRelationshipDenied);
  for (Bucket* target : {&m_friends, &m_groups}) {
    ++target->generation;
    target->clear();
    target->loading = false;
    target->loadingMore = false;
    target->errorMessage.reset();
    target->loadMoreErrorMessage.reset();
  }
}

AgentRelationshipCollectionState AgentRelationshipManagementViewModel::collectionState(const Bucket& source) const {
  AgentRelationshipCollectionState state;
  for (const QString& id : source.order) state.relationships.append(source.enriched.value(id));
  state.isLoading = source.loading;
  state.isLoadingMore = source.loadingMore;
  state.hasMore = !m_permissionDenied && source.page < source.totalPages;
  state.page = source.page;
  state.errorMessage = source.errorMessage;
  state.loadMoreErrorMessage = source.loadMoreErrorMessage;
  return state;
}

void AgentRelationshipManagementViewModel::publish() {
  if (m_disposed) return;
  AgentRelationshipManagementState next{collectionState(m_friends), collectionState(m_groups), m_deletingIds,
                                        m_permissionDeniedMessage, m_permissionDenied};
  m_state = std::move(next);
  Q_EMIT changed();
}

void AgentRelationshipManagementViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  ++m_friends.generation;
  ++m_groups.generation;
  invalidatePaginationRebuild();
  m_refreshSubscription.reset();
}

}  // namespace tovan
