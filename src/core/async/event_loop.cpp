#include "core/async/event_loop.h"

#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <memory>

#include "core/async/one_shot.h"

namespace tovan {
namespace {

// Fires when the low-priority event posted to it arrives.
class QueuedEventsSignal : public OneShotSignal {
 public:
  // A signal that fires once the events queued before it have been handled.
  static std::unique_ptr<OneShotSignal> post() {
    auto queued = std::make_unique<QueuedEventsSignal>();
    QCoreApplication::postEvent(queued.get(), new QEvent(kType), Qt::LowEventPriority);
    return queued;
  }

 protected:
  static inline const QEvent::Type kType = QEvent::Type(QEvent::registerEventType());

  bool event(QEvent* event) override {
    if (event->type() != kType) return OneShotSignal::event(event);
    Q_EMIT fired();
    return true;
  }
};

}  // namespace

QCoro::Task<void> nextEventLoopTurn() {
  // Awaited through a signal of our own: QTimer::timeout carries Qt's private tag, which reaches an awaiting
  // coroutine as a reference bound to null.
  OneShotSignal turn;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &turn, [&turn] { Q_EMIT turn.fired(); });
  timer.start(0);
  co_await qCoro(&turn, &OneShotSignal::fired);
}

QCoro::Task<void> afterQueuedEvents() {
  // Events of one priority are handled in the order they were posted.
  const std::unique_ptr<OneShotSignal> queued = QueuedEventsSignal::post();
  co_await qCoro(queued.get(), &OneShotSignal::fired);
}

}  // namespace tovan
