/*
 * Keeps time as a start plus elapsed milliseconds that only advance() moves. Each timer stores its
 * due time on that scale, and advance() repeatedly picks the earliest due one, sets the time to it
 * and emits its timeout. Clock and timers point at each other without owning, so either may go
 * first.
 */
#include "manual_clock.h"

#include <QCoreApplication>
#include <limits>

namespace tovan::testing {

class ManualClockTimer final : public ClockTimer {
 public:
  ManualClockTimer(ManualClock* clock, QObject* parent) : ClockTimer(parent), m_clock(clock) {}
  ~ManualClockTimer() override {
    if (m_clock && m_clock->m_firing == this) ++m_clock->m_deletedWhileFiring;
  }
  void start(qint64 intervalMs) override {
    m_interval = qMax<qint64>(0, intervalMs);
    if (!m_clock) return;  // the clock is gone: time no longer moves for this timer
    // Counted from the present manual time, so starting again replaces the old due time. An
    // interval of 0 is due at once but fires only in the next advance(), even advance(0).
    m_due = m_clock->m_elapsedMs + m_interval;
    m_active = true;
  }
  void stop() override { m_active = false; }
  bool isActive() const override { return m_active; }
  void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
  qint64 remainingMs() const override {
    return m_active && m_clock ? qMax<qint64>(0, m_due - m_clock->m_elapsedMs) : -1;
  }

  ManualClock* m_clock;
  qint64 m_interval = 0;
  qint64 m_due = 0;
  bool m_active = false;
  bool m_singleShot = false;
};

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

// Work that outlives a test (a request still in flight when its fixture ends) may keep a timer of this clock:
// it stops and never fires again.
ManualClock::~ManualClock() {
  for (const auto& pointer : std::as_const(m_timers)) {
    if (auto* timer = static_cast<ManualClockTimer*>(pointer.data())) {
      timer->m_clock = nullptr;
      timer->m_active = false;
    }
  }
}

QDateTime ManualClock::nowUtc() const { return m_start.addMSecs(m_elapsedMs); }

qint64 ManualClock::nowMicros() const { return m_start.toMSecsSinceEpoch() * 1000 + m_elapsedMs * 1000; }

std::unique_ptr<ClockTimer> ManualClock::createTimer(QObject* parent) {
  auto timer = std::make_unique<ManualClockTimer>(this, parent);
  // The caller owns the timer; this pointer turns null when it is deleted.
  m_timers.append(QPointer<ClockTimer>(timer.get()));
  return timer;
}

int ManualClock::activeTimerCount() const {
  int count = 0;
  for (const auto& timer : m_timers) {
    if (timer && timer->isActive()) ++count;
  }
  return count;
}

void ManualClock::advance(qint64 ms) {
  const qint64 target = m_elapsedMs + qMax<qint64>(0, ms);
  for (;;) {
    // Runs before every search, because the code it resumes may start or stop timers that the
    // search must see.
    QCoreApplication::sendPostedEvents();
    ManualClockTimer* next = nullptr;
    qint64 due = std::numeric_limits<qint64>::max();
    m_timers.removeIf([](const QPointer<ClockTimer>& t) { return t.isNull(); });
    for (const auto& pointer : m_timers) {
      auto* timer = static_cast<ManualClockTimer*>(pointer.data());
      // The strict comparison lets the timer created first win when two are due together.
      if (timer->m_active && timer->m_due <= target && timer->m_due < due) {
        due = timer->m_due;
        next = timer;
      }
    }
    if (!next) break;
    m_elapsedMs = qMax(m_elapsedMs, due);
    // Settled before the signal, so a handler that calls start() or stop() has the last word.
    if (next->m_singleShot) {
      next->m_active = false;
    } else {
      // At least 1 ms, or a repeating timer with interval 0 would stay due and the loop would not
      // end. With interval 100, advance(250) fires at 100 and 200 and leaves it due at 300.
      next->m_due = m_elapsedMs + qMax<qint64>(1, next->m_interval);
    }
    QPointer<ClockTimer> guard(next);
    m_firing = next;
    Q_EMIT next->timeout();
    m_firing = nullptr;
  }
  m_elapsedMs = target;
  QCoreApplication::sendPostedEvents();
}

}  // namespace tovan::testing
