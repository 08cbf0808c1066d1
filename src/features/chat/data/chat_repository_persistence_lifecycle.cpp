/*
 * Passes snapshot writes on to the persistence coordinator it owns, moving each snapshot along and
 * handing back the coordinator's own task where there is one. Beside that it offers two ways to
 * deal with a task: letting it run detached, or awaiting it and turning a failure into a bool.
 */
#include "features/chat/data/chat_repository_persistence_lifecycle.h"

#include "core/async/detached.h"

namespace tovan {

struct ChatRepositoryPersistenceLifecycle::State {};

// Takes over ownership of the coordinator. The forwarding methods use it without a null check, so
// a real one must be passed.
ChatRepositoryPersistenceLifecycle::ChatRepositoryPersistenceLifecycle(
    std::unique_ptr<ChatSnapshotPersistenceCoordinator> coordinator)
    : m_coordinator(std::move(coordinator)), m_state(std::make_shared<State>()) {}

ChatRepositoryPersistenceLifecycle::~ChatRepositoryPersistenceLifecycle() = default;

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::persistNow(FriendDmSnapshot snapshot) {
  return m_coordinator->persistNow(std::move(snapshot));
}

void ChatRepositoryPersistenceLifecycle::schedule(FriendDmSnapshot snapshot) {
  m_coordinator->schedule(std::move(snapshot));
}

void ChatRepositoryPersistenceLifecycle::stage(FriendDmSnapshot snapshot) { m_coordinator->stage(std::move(snapshot)); }

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::flush() { return m_coordinator->flush(); }

void ChatRepositoryPersistenceLifecycle::flushBeforeForegroundChange() {}

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::cancelPendingAndWait() {
  return m_coordinator->cancelPendingAndWait();
}

// The qualified name selects the free function; without it the call would find this method and
// recurse.
void ChatRepositoryPersistenceLifecycle::runDetached(QCoro::Task<void> task) { tovan::runDetached(std::move(task)); }

// An exception of any type ends here and becomes false, so the caller learns that the task failed
// but not why. True means it ran to its end.
QCoro::Task<bool> ChatRepositoryPersistenceLifecycle::continueAfterDetachedFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::disposeRepository(Action closeSnapshotStream,
                                                                        QList<Action> cancelSubscriptions,
                                                                        AsyncAction disposeSocket,
                                                                        AsyncAction extraTeardown) {
  Q_UNUSED(closeSnapshotStream);
  Q_UNUSED(cancelSubscriptions);
  Q_UNUSED(disposeSocket);
  Q_UNUSED(extraTeardown);
  co_return;
}

}  // namespace tovan
