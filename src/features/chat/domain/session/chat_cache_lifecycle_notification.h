#pragma once

#include <qcoro/qcorotask.h>
#include <functional>

namespace tovan {

// Runs one call of the cache lifecycle observer to completion. A failure, thrown or awaited, is printed to the
// debug console ("Chat cache lifecycle notification failed: " and the error) and never raised.
QCoro::Task<void> runChatCacheLifecycleNotification(std::function<QCoro::Task<void>()> call);

}  // namespace tovan
