#include "core/async/event_loop.h"

#include <qcoro/qcorosignal.h>
#include <QTimer>

#include "core/async/one_shot.h"

namespace tovan {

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

}  // namespace tovan
