#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>

#include "core/lifecycle/app_lifecycle_state.h"
#include "features/friends/domain/friend_identity.h"

namespace tovan {

class Clock;
class ClockTimer;
class FriendIdentityProjectionViewModel;
class FriendIdentitySource;

// Tells the callers of one refresh pass that it ended; shared by the pass and its callers, so that they are told
// even when the view model is gone by then.
class FriendIdentityRefreshPass : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void ended();
};

struct FriendIdentityRefreshState {
  QList<FriendIdentity> identities;
  // The contacts request that produced the state; 0 at first.
  quint64 requestGeneration = 0;
  // Grows by 1 with every successful refresh.
  quint64 revision = 0;
  // The last refresh failure; none after a success.
  std::exception_ptr error;
};

// Polls the friend list every 10 s while the application is in the foreground, and once more after the
// realtime connection comes back, and publishes the identities it fetched (changed()).
//
// At most one friend list request of this view model is in flight; refresh calls during a pass cause exactly
// one further pass. Each pass is a contacts load of the projection view model, so a load the home begins during
// a pass makes the pass's result stale. A pass never makes the home's load stale: while one is in flight the
// pass is held back and runs once every load has ended.
class FriendIdentityRefreshViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kPollIntervalMs = 10'000;

  // The clock gives the poll timer; by default the default clock.
  FriendIdentityRefreshViewModel(FriendIdentityProjectionViewModel* projection,
                                 std::shared_ptr<FriendIdentitySource> source, Clock* clock = nullptr,
                                 QObject* parent = nullptr);
  ~FriendIdentityRefreshViewModel() override;

  const FriendIdentityRefreshState& state() const { return m_state; }
  bool isPolling() const { return m_polling; }
  bool isDisposed() const { return m_disposed; }

  // Starts polling without refreshing at once.
  void startForegroundPolling();
  // Resumed: polls and refreshes at once; any other state stops polling.
  void handleLifecycleState(AppLifecycleState state);
  // Refreshes once while polling.
  void handleRealtimeReconnect();
  // Completes when the pass that serves this call ends (at once after dispose). Never raises.
  QCoro::Task<void> refresh();
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void restartTimer();
  void cancelTimer();
  void onTick();
  QCoro::Task<void> drainRefreshes(std::shared_ptr<FriendIdentityRefreshPass> pass);
  void onContactsSettled();

  QPointer<FriendIdentityProjectionViewModel> m_projection;
  std::shared_ptr<FriendIdentitySource> m_source;
  Clock* m_clock;
  std::unique_ptr<ClockTimer> m_timer;
  FriendIdentityRefreshState m_state;
  bool m_refreshRequested = false;
  // The pass in progress; none between passes.
  std::shared_ptr<FriendIdentityRefreshPass> m_pass;
  bool m_heldBack = false;
  bool m_polling = false;
  bool m_disposed = false;
};

}  // namespace tovan
