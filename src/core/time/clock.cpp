/*
 * Implements the real clock on Qt timers and the system's time sources. The two waiting helpers
 * are built on createTimer alone, so they follow whichever clock they are called on. The default
 * clock is a plain pointer that is not owned: an installed clock has to stay alive while it is the
 * default.
 */
#include "core/time/clock.h"

#include <qcoro/qcorosignal.h>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace tovan {
namespace {

class SystemClockTimer final : public ClockTimer {
 public:
  explicit SystemClockTimer(QObject* parent) : ClockTimer(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
  }
  // A negative interval counts as 0, which fires on the next pass of the event loop.
  void start(qint64 intervalMs) override { m_timer.start(static_cast<int>(qMax<qint64>(0, intervalMs))); }
  void stop() override { m_timer.stop(); }
  bool isActive() const override { return m_timer.isActive(); }
  void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
  qint64 remainingMs() const override { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

 private:
  QTimer m_timer;
};

class SystemClock final : public Clock {
 public:
  // The stopwatch counts from the clock's construction, so only differences between two readings
  // mean anything.
  SystemClock() { m_elapsed.start(); }
  QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
  qint64 nowMicros() const override {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  }
  qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
  std::unique_ptr<ClockTimer> createTimer(QObject* parent) override {
    return std::make_unique<SystemClockTimer>(parent);
  }

 private:
  QElapsedTimer m_elapsed;
};

Clock* g_defaultClock = nullptr;

}  // namespace

QCoro::Task<void> Clock::delay(qint64 ms) {
  // The coroutine frame owns the timer, so it lives exactly as long as the wait.
  auto timer = createTimer();
  timer->setSingleShot(true);
  timer->start(ms);
  co_await qCoro(timer.get(), &ClockTimer::timeout);
}

void Clock::singleShot(qint64 ms, QObject* context, std::function<void()> fn) {
  // Ownership passes to context as the parent: if context is destroyed first, the timer goes with
  // it and fn does not run.
  auto* timer = createTimer(context).release();
  timer->setSingleShot(true);
  QObject::connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
    // Deletion is deferred, since the timer is still emitting and its connection holds the fn
    // about to be called.
    timer->deleteLater();
    fn();
  });
  timer->start(ms);
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

Clock& defaultClock() { return g_defaultClock ? *g_defaultClock : systemClock(); }

void setDefaultClock(Clock* clock) { g_defaultClock = clock; }

}  // namespace tovan
