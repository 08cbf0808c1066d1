#pragma once

#include <QList>

namespace tovan {

// The waits before each status read of an operation the server still processes.
struct AccountOperationPollingPolicy {
  static QList<qint64> delaysMs() { return {250, 750, 1500}; }
};

}  // namespace tovan
