/*
 * Ends a chat session in one of two ways, keeping a reduced copy of the user's cache or deleting
 * it, and decides at the next start whether a kept copy may still be restored. Both endings close
 * the session through the port, reset the in-memory state, empty the operation journal and publish
 * the resulting snapshot last. Keeping saves before it resets, whereas deleting resets before it
 * clears the disk. The draft repository is told of either outcome as a cache lifecycle observer.
 */
#include "features/chat/data/store/chat_store_session_retention.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/state_error.h"
#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/data/store/chat_text_draft_repository.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"

namespace tovan {
namespace {

// Raised rather than returning quietly, so that callers waiting on the retention do not take an
// interrupted one for a completed one.
StateError destroyedDuringRetention() {
  return StateError(QStringLiteral("The chat store was destroyed during retention."));
}

}  // namespace

ChatStoreSessionRetention::ChatStoreSessionRetention(QString currentUserId, std::shared_ptr<ChatLocalStore> localStore,
                                                     std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository,
                                                     Port port)
    : m_currentUserId(std::move(currentUserId)),
      localStore(std::move(localStore)),
      chatTextDraftRepository(std::move(chatTextDraftRepository)),
      m_port(std::move(port)) {}

ChatStoreSessionRetention::~ChatStoreSessionRetention() = default;

QCoro::Task<void> ChatStoreSessionRetention::retainCurrentUserCacheForSessionEnd(ChatSessionEndReason reason) {
  // A call that finds a retention already recorded joins it, and its own reason is then ignored:
  // the first reason decides what is kept.
  if (!sessionEndRetention) {
    OneShot<bool> done;
    sessionEndRetention = done;
    // Runs up to its first wait right here: the gate is closed before this call returns.
    runDetached(runSessionEndRetention(reason, done), QStringLiteral("chat session-end retention"));
  }
  // Waits on a local copy, so the member is not needed once the wait has begun.
  const OneShot<bool> retention = *sessionEndRetention;
  co_await retention.wait();
}

QCoro::Task<void> ChatStoreSessionRetention::runSessionEndRetention(ChatSessionEndReason reason, OneShot<bool> done) {
  const AwaitGuard guard(this);
  std::exception_ptr failure;
  try {
    // The retained copy is made of every message, those still on disk too.
    if (m_port.loadStoredMessages) co_await m_port.loadStoredMessages();
    if (!guard) throw destroyedDuringRetention();
    // Taken before the session is closed, so the saved copy does not depend on what closing does
    // to the store's state.
    const FriendDmSnapshot retainedFrom = guard->m_port.snapshot();
    co_await guard->m_port.closeForSessionEnd();
    if (!guard) throw destroyedDuringRetention();
    // One instant serves both the observer and the retention policy, so drafts and messages are
    // retained as of the same moment.
    const Instant retainedAt = guard->m_port.now();
    co_await guard->notifyCacheLifecycle(
        [retainedAt](ChatCacheLifecycleObserver& observer) { return observer.onSessionRetained(retainedAt); });
    if (!guard) throw destroyedDuringRetention();
    const std::shared_ptr<ChatLocalStore> local = guard->localStore;
    const FriendDmSnapshot retained = ChatSessionCacheRetentionPolicy().retain(retainedFrom, retainedAt, reason);
    co_await local->save(retained, guard->m_currentUserId);
    if (!guard) throw destroyedDuringRetention();
    // Reached only after the save succeeded; a failed save leaves the in-memory state and the
    // journal as they were and reaches the waiters as the error.
    guard->m_port.resetSessionState();
    co_await guard->m_port.clearAccountOperationJournal();
    if (!guard) throw destroyedDuringRetention();
    guard->m_port.emitSnapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  // Settled on both paths, even when the object is gone, since waiters would otherwise hang; the
  // one-shot is a parameter and needs no member.
  if (failure) {
    done.fail(failure);
  } else {
    done.complete(true);
  }
}

// Unlike the retention, this returns without an error when the object is destroyed midway, and the
// remaining steps are then skipped.
QCoro::Task<void> ChatStoreSessionRetention::clearCurrentUserCache() {
  const AwaitGuard guard(this);
  co_await m_port.closeForSessionEnd();
  if (!guard) co_return;
  guard->m_port.resetSessionState();
  const std::shared_ptr<ChatLocalStore> local = guard->localStore;
  co_await local->clear(guard->m_currentUserId);
  if (!guard) co_return;
  co_await guard->notifyCacheLifecycle(
      [](ChatCacheLifecycleObserver& observer) { return observer.onAccountCacheCleared(); });
  if (!guard) co_return;
  co_await guard->m_port.clearAccountOperationJournal();
  if (!guard) co_return;
  guard->m_port.emitSnapshot();
}

QCoro::Task<std::optional<FriendDmSnapshot>> ChatStoreSessionRetention::readRestorableSessionSnapshot() {
  const AwaitGuard guard(this);
  const std::shared_ptr<ChatLocalStore> local = localStore;
  const QString userId = m_currentUserId;
  const std::optional<FriendDmSnapshot> stored = co_await local->read(userId);
  if (!stored || !guard) co_return stored;
  // Expiry is judged at read time against the port's clock, so a copy that was valid when saved
  // can be refused here.
  if (!ChatSessionCacheRetentionPolicy().isExpired(*stored, guard->m_port.now())) co_return stored;
  // An expired copy is deleted and the observer told, so the caller gets the same empty result as
  // when nothing was stored.
  co_await local->clear(userId);
  if (!guard) co_return std::nullopt;
  co_await guard->notifyCacheLifecycle(
      [](ChatCacheLifecycleObserver& observer) { return observer.onAccountCacheCleared(); });
  co_return std::nullopt;
}

// Does nothing without a draft repository. The notification holds its own reference to the
// repository and a copy of the call, so both outlive this object if it is destroyed during the
// wait.
QCoro::Task<void> ChatStoreSessionRetention::notifyCacheLifecycle(
    std::function<QCoro::Task<void>(ChatCacheLifecycleObserver&)> call) {
  const std::shared_ptr<ChatTextDraftRepository> observer = chatTextDraftRepository;
  if (!observer) co_return;
  std::function<QCoro::Task<void>()> notification = [observer, call]() { return call(*observer); };
  co_await runChatCacheLifecycleNotification(std::move(notification));
}

}  // namespace tovan
