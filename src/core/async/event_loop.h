#pragma once

#include <qcoro/qcorotask.h>

namespace tovan {

// Completes on the next turn of the event loop (after events already queued).
QCoro::Task<void> nextEventLoopTurn();

// Completes once the events queued so far have been handled, low-priority ones included: a widget's pending
// repaint (Qt posts it at low priority, behind every normal event) runs before this resumes.
QCoro::Task<void> afterQueuedEvents();

}  // namespace tovan
