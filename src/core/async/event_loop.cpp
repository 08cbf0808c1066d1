#include "core/async/event_loop.h"

#include <qcoro/qcorosignal.h>
#include <QTimer>

namespace tovan {

QCoro::Task<void> nextEventLoopTurn() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await qCoro(&timer, &QTimer::timeout);
}

}  // namespace tovan
