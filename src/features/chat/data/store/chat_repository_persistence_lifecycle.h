#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <functional>
#include <memory>

#include "features/chat/data/store/chat_snapshot_persistence_coordinator.h"

namespace tovan {

// The chat store's use of its snapshot writer: forwarded writes, the flush before the foreground conversation
// changes (whose failure is reported by the next flush), helpers for detached work, and the disposal sequence.
class ChatRepositoryPersistenceLifecycle {
 public:
  using Action = std::function<void()>;
  using AsyncAction = std::function<QCoro::Task<void>()>;

  explicit ChatRepositoryPersistenceLifecycle(std::unique_ptr<ChatSnapshotPersistenceCoordinator> coordinator);
  ~ChatRepositoryPersistenceLifecycle();
  ChatRepositoryPersistenceLifecycle(const ChatRepositoryPersistenceLifecycle&) = delete;
  ChatRepositoryPersistenceLifecycle& operator=(const ChatRepositoryPersistenceLifecycle&) = delete;

  ChatSnapshotPersistenceCoordinator& coordinator() const { return *m_coordinator; }

  QCoro::Task<void> persistNow(FriendDmSnapshot snapshot);
  void schedule(FriendDmSnapshot snapshot);
  void stage(FriendDmSnapshot snapshot);
  // Waits for the foreground flushes; raises the first one that failed (once), else flushes the writer.
  QCoro::Task<void> flush();
  // Starts a flush without waiting; its failure is kept for the next flush().
  void flushBeforeForegroundChange();
  QCoro::Task<void> cancelPendingAndWait();

  // Runs the task to its end, ignoring its result and failure.
  static void runDetached(QCoro::Task<void> task);
  // True when the task completed, false when it failed (the failure is swallowed).
  static QCoro::Task<bool> continueAfterDetachedFailure(QCoro::Task<void> task);

  // Tears the store down: cancels the subscriptions in order, runs the extra teardown, disposes the socket,
  // waits for the foreground flushes, disposes the writer (final flush) and closes the snapshot stream. Every
  // step runs even when an earlier one failed; the first failure is raised at the end. Empty actions are
  // skipped.
  QCoro::Task<void> disposeRepository(Action closeSnapshotStream, QList<Action> cancelSubscriptions,
                                      AsyncAction disposeSocket, AsyncAction extraTeardown = AsyncAction());

  struct State;

 private:
  std::shared_ptr<ChatSnapshotPersistenceCoordinator> m_coordinator;
  std::shared_ptr<State> m_state;
};

}  // namespace tovan
