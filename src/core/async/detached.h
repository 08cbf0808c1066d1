#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace tovan {

// Runs a task to completion without awaiting it. Any failure is logged with the description and
// never escapes into the event loop.
void runDetached(QCoro::Task<void> task, QString description = QString());

}  // namespace tovan
