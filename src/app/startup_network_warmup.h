#pragma once

#include <qcoro/qcorotask.h>

namespace tovan {

// The sign-in screen's network warm-up. The desktop client has nothing to warm up: it completes at once.
class StartupNetworkWarmup {
 public:
  static QCoro::Task<void> trigger() { co_return; }
};

}  // namespace tovan
