/*
 * Keeps the settings of one user's snapshot persistence in a single heap object: the user, the
 * local store, the cache policy, the clock and the debounce time, along with flags about its
 * disposal. The constructor fills this state and the accessors read from it.
 */
#include "features/chat/data/chat_snapshot_persistence_coordinator.h"

#include "core/time/clock.h"

namespace tovan {

struct ChatSnapshotPersistenceCoordinator::State {
  QString userId;
  std::shared_ptr<ChatLocalStore> localStore;
  ChatSnapshotCachePolicy cachePolicy;
  // A plain pointer that nothing here deletes, so a clock passed in must outlive this state.
  Clock* clock = nullptr;
  // The constructor overwrites this default with its own argument.
  qint64 debounceMs = kDebounceMs;
  bool disposing = false;
  bool disposed = false;
};

ChatSnapshotPersistenceCoordinator::ChatSnapshotPersistenceCoordinator(QString userId,
                                                                       std::shared_ptr<ChatLocalStore> localStore,
                                                                       ChatSnapshotCachePolicy cachePolicy,
                                                                       Clock* clock, qint64 debounceMs)
    : m_state(std::make_shared<State>()) {
  m_state->userId = std::move(userId);
  m_state->localStore = std::move(localStore);
  m_state->cachePolicy = cachePolicy;
  // A null clock selects the default one, so the pointer is set once construction is over.
  m_state->clock = clock ? clock : &defaultClock();
  m_state->debounceMs = debounceMs;
}

ChatSnapshotPersistenceCoordinator::~ChatSnapshotPersistenceCoordinator() = default;

// The reference points into the state; copy the text if it has to outlast this object.
const QString& ChatSnapshotPersistenceCoordinator::userId() const { return m_state->userId; }
bool ChatSnapshotPersistenceCoordinator::isDisposing() const { return m_state->disposing; }
bool ChatSnapshotPersistenceCoordinator::isDisposed() const { return m_state->disposed; }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::persistNow(FriendDmSnapshot snapshot) {
  Q_UNUSED(snapshot);
  co_return;
}

void ChatSnapshotPersistenceCoordinator::schedule(FriendDmSnapshot snapshot) { Q_UNUSED(snapshot); }

void ChatSnapshotPersistenceCoordinator::stage(FriendDmSnapshot snapshot) { Q_UNUSED(snapshot); }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::flush() { co_return; }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::cancelPendingAndWait() { co_return; }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::dispose() {
  m_state->disposed = true;
  co_return;
}

}  // namespace tovan
