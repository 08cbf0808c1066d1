#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

namespace tovan {

// A one-shot or periodic timer created by a Clock. Owned by whoever created it.
class ClockTimer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ClockTimer() override = default;
  virtual void start(qint64 intervalMs) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  virtual void setSingleShot(bool singleShot) = 0;
  virtual qint64 remainingMs() const = 0;

 Q_SIGNALS:
  void timeout();
};

// Source of "now" and of timers. Production uses systemClock(); tests install a ManualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time in UTC.
  virtual QDateTime nowUtc() const = 0;
  // Microseconds since the Unix epoch (UTC).
  virtual qint64 nowMicros() const = 0;
  // A monotonic stopwatch in milliseconds.
  virtual qint64 monotonicMs() const = 0;
  virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) = 0;

  // Completes after the given delay. The clock must outlive the wait.
  QCoro::Task<void> delay(qint64 ms);
  // Runs fn once after ms unless context is destroyed first.
  void singleShot(qint64 ms, QObject* context, std::function<void()> fn);
};

Clock& systemClock();

// The clock used by default constructors; tests swap it for a ManualClock.
Clock& defaultClock();
void setDefaultClock(Clock* clock);  // nullptr restores the system clock

}  // namespace tovan
