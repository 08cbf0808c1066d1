/*
 * Fetches the friend list on a timer, on resume and on reconnect, and publishes the result as
 * state with a growing revision. The triggers end in refresh(), which sets a request flag and
 * starts a drain coroutine if none is running; the drain loops while the flag is set again. A
 * projection view model numbers the fetch, so an answer overtaken by a newer load is dropped.
 * After dispose() no new pass starts, and a running one publishes nothing more.
 */
#include "features/friends/domain/friend_identity_refresh_view_model.h"

#include <qcoro/qcorosignal.h>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/time/clock.h"
#include "features/friends/domain/friend_identity_projection_view_model.h"
#include "features/friends/domain/friend_identity_source.h"

namespace tovan {

FriendIdentityRefreshViewModel::FriendIdentityRefreshViewModel(FriendIdentityProjectionViewModel* projection,
                                                               std::shared_ptr<FriendIdentitySource> source,
                                                               Clock* clock, QObject* parent)
    : QObject(parent), m_projection(projection), m_source(std::move(source)), m_clock(clock ? clock : &defaultClock()) {
  if (m_projection) {
    connect(m_projection, &FriendIdentityProjectionViewModel::contactsSnapshotRequestsSettled, this,
            &FriendIdentityRefreshViewModel::onContactsSettled);
  }
}

FriendIdentityRefreshViewModel::~FriendIdentityRefreshViewModel() { dispose(); }

void FriendIdentityRefreshViewModel::startForegroundPolling() {
  if (m_disposed) return;
  m_polling = true;
  restartTimer();
}

void FriendIdentityRefreshViewModel::handleLifecycleState(AppLifecycleState state) {
  if (m_disposed) return;
  if (state == AppLifecycleState::resumed) {
    m_polling = true;
    restartTimer();
    runDetached(refresh(), QStringLiteral("friend identity refresh"));
    return;
  }
  m_polling = false;
  cancelTimer();
}

void FriendIdentityRefreshViewModel::handleRealtimeReconnect() {
  if (m_disposed || !m_polling) return;
  runDetached(refresh(), QStringLiteral("friend identity refresh"));
}

QCoro::Task<void> FriendIdentityRefreshViewModel::refresh() {
  if (m_disposed) co_return;
  m_refreshRequested = true;
  if (!m_pass) {
    m_pass = std::make_shared<FriendIdentityRefreshPass>();
    runDetached(drainRefreshes(m_pass), QStringLiteral("friend identity refresh"));
  }
  // The pass may have ended at once (held back, or an answer at hand).
  if (!m_pass) co_return;
  // The local copy keeps the signal's sender alive while waiting, even if m_pass is reset or this
  // view model is destroyed meanwhile.
  const std::shared_ptr<FriendIdentityRefreshPass> pass = m_pass;
  co_await qCoro(pass.get(), &FriendIdentityRefreshPass::ended);
}

void FriendIdentityRefreshViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_polling = false;
  cancelTimer();
  if (m_projection) disconnect(m_projection, nullptr, this, nullptr);
}

void FriendIdentityRefreshViewModel::restartTimer() {
  cancelTimer();
  m_timer = m_clock->createTimer(this);
  connect(m_timer.get(), &ClockTimer::timeout, this, &FriendIdentityRefreshViewModel::onTick);
  m_timer->start(kPollIntervalMs);
}

void FriendIdentityRefreshViewModel::cancelTimer() {
  if (!m_timer) return;
  m_timer->stop();
  m_timer.reset();
}

void FriendIdentityRefreshViewModel::onTick() {
  if (m_polling && !m_disposed) runDetached(refresh(), QStringLiteral("friend identity refresh"));
}

void FriendIdentityRefreshViewModel::onContactsSettled() {
  if (!m_heldBack || m_disposed) return;
  m_heldBack = false;
  runDetached(refresh(), QStringLiteral("friend identity refresh"));
}

QCoro::Task<void> FriendIdentityRefreshViewModel::drainRefreshes(std::shared_ptr<FriendIdentityRefreshPass> pass) {
  // Tells the pass's callers when the drain ends, however it ends.
  struct EndOfPass {
    std::shared_ptr<FriendIdentityRefreshPass> pass;
    // guard is declared later and so is destroyed first. On the normal path m_pass is already
    // reset when ended() fires, and a resumed caller can start a new pass.
    ~EndOfPass() { Q_EMIT pass->ended(); }
  } endOfPass{pass};
  const AwaitGuard guard(this);
  while (guard->m_refreshRequested && !guard->m_disposed) {
    // Cleared before the await: a refresh() call that arrives during the request sets it again,
    // and the loop goes round once more.
    guard->m_refreshRequested = false;
    if (!guard->m_projection) break;
    if (guard->m_projection->hasContactsSnapshotRequestInFlight()) {
      // A contacts load of the home is under way: a new request now would make its result stale.
      guard->m_heldBack = true;
      break;
    }
    const std::shared_ptr<FriendIdentitySource> source = guard->m_source;
    auto request = std::make_unique<ContactsSnapshotRequestScope>(guard->m_projection);
    const quint64 requestId = request->requestId();
    std::optional<QList<FriendIdentity>> identities;
    std::exception_ptr failure;
    try {
      identities = co_await source->listFriendIdentities();
    } catch (...) {
      failure = std::current_exception();
    }
    // The view model can be destroyed during the await. Its members must not be read then; the
    // local request scope still ends the load.
    if (!guard) co_return;
    const bool current = request->isCurrent();
    // Ends the load before the state changes, so that listeners see no load of this view model in flight.
    request.reset();
    if (guard->m_disposed) break;
    if (failure) {
      // A failure keeps the last identities and revision and records the failed request's number,
      // so listeners still have a list to show.
      guard->m_state = {guard->m_state.identities, requestId, guard->m_state.revision, failure};
      Q_EMIT guard->changed();
    } else if (requestId > 0 && current) {
      guard->m_state = {*identities, requestId, guard->m_state.revision + 1, nullptr};
      Q_EMIT guard->changed();
    }
    // A changed() listener may have destroyed the view model.
    if (!guard) co_return;
  }
  guard->m_pass.reset();
}

}  // namespace tovan
