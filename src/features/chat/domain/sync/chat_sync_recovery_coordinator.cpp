/*
 * Lets concurrent callers share one recovery and repeats it until the sync version holds still
 * while the facts load. recover puts a one-shot result in the shared slot, awaits runAttempts,
 * then clears the slot and resolves those who joined. After it has suspended it works on local
 * copies, so the coordinator may be destroyed meanwhile.
 */
#include "features/chat/domain/sync/chat_sync_recovery_coordinator.h"

#include <exception>

namespace tovan {

QCoro::Task<ChatSyncRecoveryResult> ChatSyncRecoveryCoordinator::recover(IsActive isActive,
                                                                         ReadSyncVersion readSyncVersion,
                                                                         LoadFacts loadFacts) {
  if (m_running->has_value()) {
    const Running joined = **m_running;
    co_return co_await joined.wait();
  }
  const std::shared_ptr<std::optional<Running>> slot = m_running;
  Running running;
  *slot = running;
  const auto forget = [&] {
    if (slot->has_value() && (*slot)->sameAs(running)) slot->reset();
  };
  std::exception_ptr failure;
  ChatSyncRecoveryResult result = ChatSyncRecoveryResult::canceled;
  try {
    result = co_await runAttempts(std::move(isActive), std::move(readSyncVersion), std::move(loadFacts));
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the waiters are resolved, so a caller that resumes and starts again gets a new
  // recovery instead of joining the finished one.
  forget();
  if (failure) {
    running.fail(failure);
    std::rethrow_exception(failure);
  }
  running.complete(result);
  co_return result;
}

QCoro::Task<ChatSyncRecoveryResult> ChatSyncRecoveryCoordinator::runAttempts(IsActive isActive,
                                                                             ReadSyncVersion readSyncVersion,
                                                                             LoadFacts loadFacts) {
  for (int attempt = 0; attempt < kChatSyncRecoveryMaxAttempts; ++attempt) {
    if (!isActive()) co_return ChatSyncRecoveryResult::canceled;
    const qint64 before = co_await readSyncVersion();
    if (!isActive()) co_return ChatSyncRecoveryResult::canceled;
    co_await loadFacts();
    if (!isActive()) co_return ChatSyncRecoveryResult::canceled;
    const qint64 after = co_await readSyncVersion();
    if (!isActive()) co_return ChatSyncRecoveryResult::canceled;
    // Reads of 7 and 9 mean the version moved during the load, so the facts are loaded again; 9
    // and 9 ends it.
    if (before == after) co_return ChatSyncRecoveryResult::stable;
  }
  co_return ChatSyncRecoveryResult::exhausted;
}

}  // namespace tovan
