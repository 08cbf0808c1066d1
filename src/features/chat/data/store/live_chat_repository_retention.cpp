/*
 * Shuts down chat work for the end of a session or of the repository itself. Authority is
 * invalidated and the gate closed before the first wait, so work that finishes late finds itself
 * outdated; only then is the persistence writer awaited. A session end leaves the session state to
 * a separate reset, while disposal hands the writer the steps that close the snapshot stream, the
 * subscriptions and the socket.
 */
#include <QPointer>

#include "core/async/detached.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"

namespace tovan {

QCoro::Task<void> LiveChatRepository::retainCurrentUserCacheForSessionEnd(ChatSessionEndReason reason) {
  return d->retention->retainCurrentUserCacheForSessionEnd(reason);
}

QCoro::Task<void> LiveChatRepository::clearCurrentUserCache() { return d->retention->clearCurrentUserCache(); }

QCoro::Task<void> LiveChatRepository::Private::closeForSessionEnd() {
  // Everything before the first wait: detached work and late answers see the closed gate or the new authority.
  syncRecoveryFacts->invalidateAuthority();
  pendingOperations->coordinator().invalidateAuthority();
  lifecycleGate.close();
  syncRecovery->stopChatSyncRecoveryRetry();
  outgoing->clear();
  history->invalidateAll();
  QObject::disconnect(realtimeSubscription);
  realtimeSubscription = {};
  QObject::disconnect(connectionStateSubscription);
  connectionStateSubscription = {};
  history->clearLoads();
  conversationList->clear();
  // No earlier snapshot can be written after this.
  const std::shared_ptr<ChatRepositoryPersistenceLifecycle> writer = persistence;
  // The local pointer keeps the writer alive for the whole wait, even if the repository is
  // destroyed meanwhile.
  co_await writer->cancelPendingAndWait();
}

void LiveChatRepository::Private::resetSessionState() {
  agentTasks->clear();
  accountView->clear();
  conversationList->clearDetailRefreshes();
  history->clearSequences();
  openedConversationId.reset();
  foregroundConversationId.reset();
  snapshot = FriendDmSnapshot::empty();
  storedMessages->reset();
  // Cleared together with the snapshot it describes; left true, the next first-page refresh would
  // unlock a cache that is gone.
  retainedCacheReadOnly = false;
}

QCoro::Task<void> LiveChatRepository::dispose() {
  d->syncRecoveryFacts->invalidateAuthority();
  d->pendingOperations->coordinator().dispose();
  d->syncRecovery->stopChatSyncRecoveryRetry();
  d->outgoing->clear();
  d->lifecycleGate.close();
  d->history->invalidateAll();
  d->history->clearLoads();
  d->conversationList->clear();
  d->agentTasks->clear();
  d->history->clearSequences();
  d->storedMessages->reset();
  const AwaitGuard<LiveChatRepository> guard(this);
  const std::shared_ptr<ChatRepositoryPersistenceLifecycle> writer = d->persistence;
  ChatRepositoryPersistenceLifecycle::Action closeStream = [guard] {
    // The flag lets the closing signal out once, and emitSnapshot tests it, so no snapshot follows
    // that signal.
    if (!guard || guard->d->snapshotStreamClosed) return;
    guard->d->snapshotStreamClosed = true;
    Q_EMIT guard->snapshotsClosed();
  };
  QList<ChatRepositoryPersistenceLifecycle::Action> cancelSubscriptions{
      [guard] {
        if (!guard) return;
        QObject::disconnect(guard->d->realtimeSubscription);
        guard->d->realtimeSubscription = {};
      },
      [guard] {
        if (!guard) return;
        QObject::disconnect(guard->d->connectionStateSubscription);
        guard->d->connectionStateSubscription = {};
      }};
  const QPointer<ChatWebSocketClient> socket = d->socketClient.get();
  ChatRepositoryPersistenceLifecycle::AsyncAction disposeSocket = [socket]() {
    // The socket is a parameter because parameters live in the coroutine's frame, while captures
    // would die with the temporary lambda.
    return [](QPointer<ChatWebSocketClient> client) -> QCoro::Task<void> {
      if (client) co_await client->dispose();
    }(socket);
  };
  co_await writer->disposeRepository(std::move(closeStream), std::move(cancelSubscriptions), std::move(disposeSocket));
}

}  // namespace tovan
