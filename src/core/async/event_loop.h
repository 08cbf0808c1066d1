#pragma once

#include <qcoro/qcorotask.h>

namespace tovan {

// Completes on the next turn of the event loop (after events already queued).
QCoro::Task<void> nextEventLoopTurn();

}  // namespace tovan
