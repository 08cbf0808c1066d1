#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class Clock;

// The single writer of an account's stored chat snapshot.
//
// Snapshots come in three tempos: persistNow writes at once, schedule after a quiet period (debounce), stage
// keeps the snapshot until the next forced write (persistNow, flush, dispose) or a later schedule. Only the
// newest snapshot not yet handed to the writer is kept; writes run one at a time in queue order, and a write
// queued before cancelPendingAndWait or dispose is skipped. A failed write of the newest snapshot keeps it
// pending for the next write.
//
// The work in flight keeps its own state alive, so the coordinator may be destroyed while writes run.
class ChatSnapshotPersistenceCoordinator {
 public:
  static constexpr qint64 kDebounceMs = 500;

  // clock: nullptr for the default clock.
  ChatSnapshotPersistenceCoordinator(QString userId, std::shared_ptr<ChatLocalStore> localStore,
                                     ChatSnapshotCachePolicy cachePolicy = ChatSnapshotCachePolicy(),
                                     Clock* clock = nullptr, qint64 debounceMs = kDebounceMs);
  ~ChatSnapshotPersistenceCoordinator();
  ChatSnapshotPersistenceCoordinator(const ChatSnapshotPersistenceCoordinator&) = delete;
  ChatSnapshotPersistenceCoordinator& operator=(const ChatSnapshotPersistenceCoordinator&) = delete;

  const QString& userId() const;
  bool isDisposing() const;
  bool isDisposed() const;

  // Writes the snapshot (superseding any pending one); a failed write reaches the caller. Ignored while
  // disposing or disposed.
  QCoro::Task<void> persistNow(FriendDmSnapshot snapshot);
  // Writes the snapshot after the debounce unless a newer one supersedes it; failures are swallowed.
  void schedule(FriendDmSnapshot snapshot);
  // Keeps the snapshot pending without a timer.
  void stage(FriendDmSnapshot snapshot);
  // Writes everything handed in so far, staged snapshots included.
  QCoro::Task<void> flush();
  // Drops the pending snapshot, skips queued writes and waits for the running one.
  QCoro::Task<void> cancelPendingAndWait();
  // Final flush, then nothing more is written. Later calls answer the same result.
  QCoro::Task<void> dispose();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace tovan
