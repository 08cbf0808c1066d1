/*
 * Tracks recovery work with two counters: each accepted request raises one, and a finished pass
 * sets the other to the request count it saw at its start, so work remains while they differ.
 * Callers share a single drain through its one-shot, which is answered before the follow-up is
 * decided. A failed pass leaves the handled count behind; the retry timer then starts the next
 * drain. A drain may outlive this object, so it rechecks its guard after awaiting.
 */
#include "features/chat/data/store/chat_store_sync_recovery.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/time/clock.h"

namespace tovan {

ChatStoreSyncRecovery::ChatStoreSyncRecovery(Clock& clock, Port port) : m_clock(clock), m_port(std::move(port)) {}

ChatStoreSyncRecovery::~ChatStoreSyncRecovery() = default;

QCoro::Task<ChatSyncRecoveryResult> ChatStoreSyncRecovery::requestChatSyncRecovery() {
  // An explicit request does not wait out the retry delay of a failed pass.
  syncRecoveryBackoff.reset();
  // An active retry timer would make ensureChatSyncRecoveryDrain answer none, and this request
  // would come back canceled.
  stopChatSyncRecoveryRetry();
  if (!m_port.isOpen()) co_return ChatSyncRecoveryResult::canceled;
  ++syncRecoveryRequests;
  const std::optional<OneShot<ChatSyncRecoveryResult>> drain = ensureChatSyncRecoveryDrain();
  if (!drain) co_return ChatSyncRecoveryResult::canceled;
  co_return co_await drain->wait();
}

void ChatStoreSyncRecovery::requestChatSyncRecoveryInternal() {
  if (!m_port.isOpen()) return;
  ++syncRecoveryRequests;
  ensureChatSyncRecoveryDrain();
}

std::optional<OneShot<ChatSyncRecoveryResult>> ChatStoreSyncRecovery::ensureChatSyncRecoveryDrain() {
  if (!m_port.isOpen() || syncRecoveryDrain) return syncRecoveryDrain;
  // The request stays counted, and the timer's timeout calls this method again.
  if (syncRecoveryRetryTimer && syncRecoveryRetryTimer->isActive()) return std::nullopt;
  // The drain may end before runDetached returns; the caller gets this copy.
  OneShot<ChatSyncRecoveryResult> drain;
  // Stored before the start, so a drain that ends at once finds its own entry to clear and leaves
  // no finished one blocking the next.
  syncRecoveryDrain = drain;
  runDetached(runChatSyncRecoveryDrain(drain), QStringLiteral("chat sync recovery drain"));
  return drain;
}

void ChatStoreSyncRecovery::stopChatSyncRecoveryRetry() {
  if (syncRecoveryRetryTimer) syncRecoveryRetryTimer->stop();
}

QCoro::Task<void> ChatStoreSyncRecovery::runChatSyncRecoveryDrain(OneShot<ChatSyncRecoveryResult> drain) {
  const AwaitGuard guard(this);
  std::exception_ptr failure;
  ChatSyncRecoveryResult result = ChatSyncRecoveryResult::canceled;
  try {
    result = co_await drainChatSyncRecoverySignals();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    drain.fail(failure);
  } else {
    drain.complete(result);
  }
  if (!guard) co_return;
  ChatStoreSyncRecovery* self = guard.get();
  if (self->syncRecoveryDrain && self->syncRecoveryDrain->sameAs(drain)) self->syncRecoveryDrain.reset();
  // Picks up a request counted after the loop's last check, which would otherwise wait for the
  // next caller.
  if (!self->m_port.isOpen() || self->syncRecoveryHandled >= self->syncRecoveryRequests) co_return;
  if (!failure) {
    self->ensureChatSyncRecoveryDrain();
    co_return;
  }
  // The pending-operation step failed: try again after a growing delay instead of at once.
  if (!self->syncRecoveryRetryTimer) {
    self->syncRecoveryRetryTimer = self->m_clock.createTimer();
    self->syncRecoveryRetryTimer->setSingleShot(true);
    QObject::connect(self->syncRecoveryRetryTimer.get(), &ClockTimer::timeout, self,
                     [self] { self->ensureChatSyncRecoveryDrain(); });
  }
  self->syncRecoveryRetryTimer->start(self->syncRecoveryBackoff.nextDelayMs());
}

QCoro::Task<ChatSyncRecoveryResult> ChatStoreSyncRecovery::drainChatSyncRecoverySignals() {
  const AwaitGuard guard(this);
  ChatSyncRecoveryResult last = ChatSyncRecoveryResult::canceled;
  while (guard && guard->m_port.isOpen() && guard->syncRecoveryHandled < guard->syncRecoveryRequests) {
    // With 3 requests counted here and 2 more during the pass, handled becomes 3 of 5 and a second
    // pass runs with mark 5.
    const qint64 mark = guard->syncRecoveryRequests;
    co_await guard->m_port.recoverPendingOperations();
    if (!guard) break;
    guard->syncRecoveryBackoff.reset();
    last = co_await guard->m_port.recoverFacts();
    if (!guard) break;
    guard->syncRecoveryHandled = mark;
  }
  co_return last;
}

}  // namespace tovan
