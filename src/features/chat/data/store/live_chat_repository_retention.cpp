#include <QPointer>

#include "core/async/detached.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"

namespace tovan {

QCoro::Task<void> LiveChatRepository::retainCurrentUserCacheForSessionEnd(ChatSessionEndReason reason) {
  if (!d->sessionEndRetention) {
    OneShot<bool> done;
    d->sessionEndRetention = done;
    // Runs up to its first wait right here: the gate is closed before this call returns.
    runDetached(Private::runSessionEndRetention(this, reason, done), QStringLiteral("chat session-end retention"));
  }
  const OneShot<bool> retention = *d->sessionEndRetention;
  co_await retention.wait();
}

QCoro::Task<void> LiveChatRepository::Private::runSessionEndRetention(QPointer<LiveChatRepository> store,
                                                                      ChatSessionEndReason reason, OneShot<bool> done) {
  std::exception_ptr failure;
  try {
    Private* self = store->d.get();
    const FriendDmSnapshot retainedFrom = self->snapshot;
    co_await self->closeForSessionEnd();
    if (!store) throw StateError(QStringLiteral("The chat store was destroyed during retention."));
    const Instant retainedAt = self->now();
    co_await self->notifyCacheLifecycle(
        [retainedAt](ChatCacheLifecycleObserver& observer) { return observer.onSessionRetained(retainedAt); });
    if (!store) throw StateError(QStringLiteral("The chat store was destroyed during retention."));
    const std::shared_ptr<ChatLocalStore> local = self->localStore;
    const FriendDmSnapshot retained = ChatSessionCacheRetentionPolicy().retain(retainedFrom, retainedAt, reason);
    co_await local->save(retained, self->currentUserId);
    if (!store) throw StateError(QStringLiteral("The chat store was destroyed during retention."));
    self->resetSessionState();
    co_await self->clearAccountOperationJournal();
    if (!store) throw StateError(QStringLiteral("The chat store was destroyed during retention."));
    self->emitSnapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    done.fail(failure);
  } else {
    done.complete(true);
  }
}

QCoro::Task<void> LiveChatRepository::clearCurrentUserCache() {
  const QPointer<LiveChatRepository> alive = this;
  co_await d->closeForSessionEnd();
  if (!alive) co_return;
  d->resetSessionState();
  const std::shared_ptr<ChatLocalStore> local = d->localStore;
  co_await local->clear(d->currentUserId);
  if (!alive) co_return;
  co_await d->notifyCacheLifecycle(
      [](ChatCacheLifecycleObserver& observer) { return observer.onAccountCacheCleared(); });
  if (!alive) co_return;
  co_await d->clearAccountOperationJournal();
  if (!alive) co_return;
  d->emitSnapshot();
}

QCoro::Task<void> LiveChatRepository::Private::closeForSessionEnd() {
  // Everything before the first wait: detached work and late answers see the closed gate or the new authority.
  ++authorityGeneration;
  accountOperationCoordinator->invalidateAuthority();
  lifecycleGate.close();
  stopChatSyncRecoveryRetry();
  ackWatchdog.clear();
  deliveryReconciler->clear();
  reconciliationGeneration.invalidateAll();
  QObject::disconnect(realtimeSubscription);
  realtimeSubscription = {};
  QObject::disconnect(connectionStateSubscription);
  connectionStateSubscription = {};
  historyLoads->clear();
  conversationPagination.reset();
  conversationListReconciler.clear();
  // No earlier snapshot can be written after this.
  const std::shared_ptr<ChatRepositoryPersistenceLifecycle> writer = persistence;
  co_await writer->cancelPendingAndWait();
}

void LiveChatRepository::Private::resetSessionState() {
  agentTerminalBarrier.clear();
  agentTaskProgression.clear();
  agentTaskMutations.clear();
  accountViewVersions.clear();
  readReceiptsInFlight.clear();
  locallyUnreadAgentConversations.clear();
  detailRefreshesInFlight.clear();
  sequenceTracker.clear();
  openedConversationId.reset();
  foregroundConversationId.reset();
  snapshot = FriendDmSnapshot::empty();
  retainedCacheReadOnly = false;
}

QCoro::Task<void> LiveChatRepository::Private::clearAccountOperationJournal() {
  // The journal is shared with the account's notification operations, which are dropped with it.
  const std::shared_ptr<AccountOperationStore> journal = accountOperationStore;
  const QString accountId = currentUserId;
  if (const auto preferences = std::dynamic_pointer_cast<PreferencesAccountOperationStore>(journal)) {
    co_await preferences->clear(accountId);
    co_return;
  }
  const QList<PendingAccountOperation> pending = co_await journal->readAll(accountId);
  for (const PendingAccountOperation& operation : pending) co_await journal->remove(accountId, operation.operationId);
}

QCoro::Task<void> LiveChatRepository::Private::notifyCacheLifecycle(
    std::function<QCoro::Task<void>(ChatCacheLifecycleObserver&)> call) {
  const std::shared_ptr<ChatTextDraftRepository> observer = chatTextDraftRepository;
  if (!observer) co_return;
  std::function<QCoro::Task<void>()> notification = [observer, call]() { return call(*observer); };
  co_await runChatCacheLifecycleNotification(std::move(notification));
}

QCoro::Task<void> LiveChatRepository::dispose() {
  ++d->authorityGeneration;
  d->accountOperationCoordinator->dispose();
  d->stopChatSyncRecoveryRetry();
  d->ackWatchdog.clear();
  d->lifecycleGate.close();
  d->deliveryReconciler->clear();
  d->reconciliationGeneration.invalidateAll();
  d->historyLoads->clear();
  d->conversationPagination.reset();
  d->conversationListReconciler.clear();
  d->agentTerminalBarrier.clear();
  d->agentTaskProgression.clear();
  d->agentTaskMutations.clear();
  d->sequenceTracker.clear();
  const QPointer<LiveChatRepository> alive = this;
  const std::shared_ptr<ChatRepositoryPersistenceLifecycle> writer = d->persistence;
  ChatRepositoryPersistenceLifecycle::Action closeStream = [alive] {
    if (!alive || alive->d->snapshotStreamClosed) return;
    alive->d->snapshotStreamClosed = true;
    Q_EMIT alive->snapshotsClosed();
  };
  QList<ChatRepositoryPersistenceLifecycle::Action> cancelSubscriptions{
      [alive] {
        if (!alive) return;
        QObject::disconnect(alive->d->realtimeSubscription);
        alive->d->realtimeSubscription = {};
      },
      [alive] {
        if (!alive) return;
        QObject::disconnect(alive->d->connectionStateSubscription);
        alive->d->connectionStateSubscription = {};
      }};
  const QPointer<ChatWebSocketClient> socket = d->socketClient.get();
  ChatRepositoryPersistenceLifecycle::AsyncAction disposeSocket = [socket]() {
    return [](QPointer<ChatWebSocketClient> client) -> QCoro::Task<void> {
      if (client) co_await client->dispose();
    }(socket);
  };
  co_await writer->disposeRepository(std::move(closeStream), std::move(cancelSubscriptions), std::move(disposeSocket));
}

QCoro::Task<std::optional<FriendDmSnapshot>> LiveChatRepository::Private::readRestorableSessionSnapshot() {
  const QPointer<LiveChatRepository> store = q;
  const std::shared_ptr<ChatLocalStore> local = localStore;
  const QString userId = currentUserId;
  const std::optional<FriendDmSnapshot> stored = co_await local->read(userId);
  if (!stored || !store) co_return stored;
  if (!ChatSessionCacheRetentionPolicy().isExpired(*stored, store->d->now())) co_return stored;
  co_await local->clear(userId);
  if (!store) co_return std::nullopt;
  co_await store->d->notifyCacheLifecycle(
      [](ChatCacheLifecycleObserver& observer) { return observer.onAccountCacheCleared(); });
  co_return std::nullopt;
}

}  // namespace tovan
