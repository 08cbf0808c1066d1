/*
 * Queues the fired signal, so waiters resume after fire() has returned.
 */
#include "core/async/one_shot.h"

namespace tovan {

void OneShotSignal::fire() { QMetaObject::invokeMethod(this, &OneShotSignal::fired, Qt::QueuedConnection); }

}  // namespace tovan
