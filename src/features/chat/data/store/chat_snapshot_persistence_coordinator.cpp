#include "features/chat/data/store/chat_snapshot_persistence_coordinator.h"

#include <exception>
#include <optional>

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "core/async/one_shot.h"
#include "core/time/clock.h"

namespace tovan {

namespace {

using Done = OneShot<bool>;

struct PendingSnapshot {
  FriendDmSnapshot snapshot;
  qint64 revision = 0;
  qint64 epoch = 0;
  bool staged = false;
};

struct ActiveSnapshotWrite {
  qint64 revision = 0;
  Done result;  // fails with the write's failure
};

// Completes on a later event-loop turn, through a posted event.
QCoro::Task<void> laterTurn() {
  Done turn;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [turn]() mutable { turn.complete(true); }, Qt::QueuedConnection);
  co_await turn.wait();
}

Done completedDone() {
  Done done;
  done.complete(true);
  return done;
}

}  // namespace

struct ChatSnapshotPersistenceCoordinator::State {
  QString userId;
  std::shared_ptr<ChatLocalStore> localStore;
  ChatSnapshotCachePolicy cachePolicy;
  qint64 debounceMs = kDebounceMs;
  std::unique_ptr<ClockTimer> timer;
  std::optional<PendingSnapshot> pending;
  // Completes when every queued write has ended; never fails.
  Done writeChain = completedDone();
  std::optional<ActiveSnapshotWrite> activeWrite;
  std::optional<Done> disposeResult;
  qint64 revisionCounter = 0;
  qint64 epoch = 0;
  bool disposing = false;
  bool disposed = false;

  void cancelTimer() {
    if (timer) timer->stop();
  }

  void hand(FriendDmSnapshot snapshot, bool staged) {
    pending = PendingSnapshot{std::move(snapshot), ++revisionCounter, epoch, staged};
  }
};

namespace {

using State = ChatSnapshotPersistenceCoordinator::State;

QCoro::Task<void> runWrite(std::shared_ptr<State> state, Done previous, PendingSnapshot snapshot, Done result,
                           Done chain) {
  // A write never starts inside the call that queued it: the caller sees it as the active write first.
  co_await laterTurn();
  co_await previous.wait();
  std::exception_ptr failure;
  if (snapshot.epoch == state->epoch) {
    // The projection of a large snapshot takes long, and so does freeing it; the snapshot is immutable, so both
    // run on workers. The projection is kept only in this box, whose last holder lets go of it on a worker.
    auto projected = std::make_shared<std::optional<FriendDmSnapshot>>();
    try {
      const ChatSnapshotCachePolicy policy = state->cachePolicy;
      const FriendDmSnapshot source = snapshot.snapshot;
      QFuture<void> projecting =
          QtConcurrent::run([policy, source, projected] { *projected = policy.project(source); });
      co_await projecting;
      co_await state->localStore->save(**projected, state->userId);
    } catch (...) {
      failure = std::current_exception();
    }
    [[maybe_unused]] auto release = QtConcurrent::run([projected = std::move(projected)] { projected->reset(); });
    if (failure && snapshot.epoch == state->epoch && snapshot.revision == state->revisionCounter &&
        (!state->pending || state->pending->revision < snapshot.revision)) {
      state->pending = snapshot;
    }
  }
  if (state->activeWrite && state->activeWrite->result.sameAs(result)) state->activeWrite.reset();
  if (failure) {
    result.fail(failure);
  } else {
    result.complete(true);
  }
  chain.complete(true);
}

void queueWrite(const std::shared_ptr<State>& state, PendingSnapshot snapshot) {
  const Done previous = state->writeChain;
  const Done result;
  const Done chain;
  state->writeChain = chain;
  state->activeWrite = ActiveSnapshotWrite{snapshot.revision, result};
  // Runs on its own; whoever needs the outcome waits on the active write's result.
  [[maybe_unused]] auto write = runWrite(state, previous, std::move(snapshot), result, chain);
}

// Hands pending snapshots up to the target revision to the writer and waits for their writes.
QCoro::Task<void> flushThrough(std::shared_ptr<State> state, qint64 target, bool includeStaged) {
  while (true) {
    if (state->pending) {
      if (state->pending->revision > target || (state->pending->staged && !includeStaged)) {
        if (state->activeWrite && target >= state->activeWrite->revision) {
          const Done active = state->activeWrite->result;
          co_await active.wait();
        }
        co_return;
      }
      PendingSnapshot taken = std::move(*state->pending);
      state->pending.reset();
      queueWrite(state, std::move(taken));
      continue;
    }
    if (!state->activeWrite || target < state->activeWrite->revision) co_return;
    const Done active = state->activeWrite->result;
    co_await active.wait();
    if (!state->pending) co_return;
  }
}

QCoro::Task<void> flushSwallowingFailures(std::shared_ptr<State> state, qint64 target) {
  try {
    co_await flushThrough(state, target, false);
  } catch (...) {
    // The next write retries what is still pending.
  }
}

QCoro::Task<void> persistNowIn(std::shared_ptr<State> state, FriendDmSnapshot snapshot) {
  if (state->disposing || state->disposed) co_return;
  state->cancelTimer();
  state->hand(std::move(snapshot), false);
  co_await flushThrough(state, state->revisionCounter, true);
}

QCoro::Task<void> flushIn(std::shared_ptr<State> state) {
  if (state->disposed) co_return;
  if (state->disposeResult) {
    const Done disposal = *state->disposeResult;
    co_await disposal.wait();
    co_return;
  }
  co_await flushThrough(state, state->revisionCounter, true);
}

QCoro::Task<void> cancelPendingIn(std::shared_ptr<State> state) {
  state->cancelTimer();
  state->pending.reset();
  ++state->epoch;
  const Done chain = state->writeChain;
  co_await chain.wait();
  // Nothing of the cancelled session's messages stays in memory for the next save.
  state->cachePolicy.forgetProjections();
}

QCoro::Task<void> runDispose(std::shared_ptr<State> state, Done result) {
  std::exception_ptr failure;
  try {
    co_await flushThrough(state, state->revisionCounter, true);
  } catch (...) {
    failure = std::current_exception();
  }
  state->cancelTimer();
  state->pending.reset();
  ++state->epoch;
  const Done chain = state->writeChain;
  co_await chain.wait();
  state->disposed = true;
  state->disposing = false;
  state->timer.reset();
  if (failure) {
    result.fail(failure);
  } else {
    result.complete(true);
  }
}

QCoro::Task<void> disposeIn(std::shared_ptr<State> state) {
  if (state->disposed) co_return;
  if (!state->disposeResult) {
    state->disposing = true;
    state->cancelTimer();
    state->disposeResult = Done();
    [[maybe_unused]] auto run = runDispose(state, *state->disposeResult);
  }
  const Done disposal = *state->disposeResult;
  co_await disposal.wait();
}

}  // namespace

ChatSnapshotPersistenceCoordinator::ChatSnapshotPersistenceCoordinator(QString userId,
                                                                       std::shared_ptr<ChatLocalStore> localStore,
                                                                       ChatSnapshotCachePolicy cachePolicy,
                                                                       Clock* clock, qint64 debounceMs)
    : m_state(std::make_shared<State>()) {
  m_state->userId = std::move(userId);
  m_state->localStore = std::move(localStore);
  m_state->cachePolicy = cachePolicy;
  m_state->debounceMs = debounceMs;
  m_state->timer = (clock ? clock : &defaultClock())->createTimer();
  m_state->timer->setSingleShot(true);
  const std::weak_ptr<State> weak = m_state;
  QObject::connect(m_state->timer.get(), &ClockTimer::timeout, m_state->timer.get(), [weak] {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    [[maybe_unused]] auto flush = flushSwallowingFailures(state, state->revisionCounter);
  });
}

ChatSnapshotPersistenceCoordinator::~ChatSnapshotPersistenceCoordinator() {
  // Writes already queued finish on their own; a debounced snapshot is not written any more.
  m_state->timer.reset();
}

const QString& ChatSnapshotPersistenceCoordinator::userId() const { return m_state->userId; }
bool ChatSnapshotPersistenceCoordinator::isDisposing() const { return m_state->disposing; }
bool ChatSnapshotPersistenceCoordinator::isDisposed() const { return m_state->disposed; }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::persistNow(FriendDmSnapshot snapshot) {
  return persistNowIn(m_state, std::move(snapshot));
}

void ChatSnapshotPersistenceCoordinator::schedule(FriendDmSnapshot snapshot) {
  if (m_state->disposing || m_state->disposed) return;
  m_state->hand(std::move(snapshot), false);
  m_state->cancelTimer();
  m_state->timer->start(m_state->debounceMs);
}

void ChatSnapshotPersistenceCoordinator::stage(FriendDmSnapshot snapshot) {
  if (m_state->disposing || m_state->disposed) return;
  m_state->cancelTimer();
  m_state->hand(std::move(snapshot), true);
}

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::flush() { return flushIn(m_state); }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::cancelPendingAndWait() { return cancelPendingIn(m_state); }

QCoro::Task<void> ChatSnapshotPersistenceCoordinator::dispose() { return disposeIn(m_state); }

}  // namespace tovan
