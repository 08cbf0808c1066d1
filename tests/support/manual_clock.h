#pragma once

#include <QList>
#include <QPointer>

#include "core/time/clock.h"

namespace tovan::testing {

// A clock whose time moves only when the test advances it. Timers created from it fire, in due order,
// during advance().
class ManualClock final : public Clock {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
  ~ManualClock() override;

  QDateTime nowUtc() const override;
  qint64 nowMicros() const override;
  qint64 monotonicMs() const override { return m_elapsedMs; }
  std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;

  // Moves time forward, firing due timers in order; posted events are processed after each firing so
  // coroutines resumed by a timer run before the next one fires.
  void advance(qint64 ms);
  int activeTimerCount() const;
  // Timers deleted while their own timeout was being emitted (a fault: the handler runs on a destroyed timer).
  int timersDeletedInTheirTimeout() const { return m_deletedWhileFiring; }

 private:
  friend class ManualClockTimer;
  QDateTime m_start;
  qint64 m_elapsedMs = 0;
  const ClockTimer* m_firing = nullptr;
  int m_deletedWhileFiring = 0;
  QList<QPointer<ClockTimer>> m_timers;
};

// Installs a ManualClock as the default clock for the scope of a test.
class ScopedManualClock {
 public:
  ScopedManualClock() { setDefaultClock(&clock); }
  ~ScopedManualClock() { setDefaultClock(nullptr); }
  ManualClock clock;
};

}  // namespace tovan::testing
