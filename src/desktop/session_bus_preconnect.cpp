#include "desktop/session_bus_preconnect.h"

#include <QDBusConnection>
#include <thread>

namespace tovan {

void preconnectSessionBus() {
  // The process-wide connection: later users of sessionBus() get this one, connected or not.
  struct Preconnect {
    std::thread thread{[] { (void)QDBusConnection::sessionBus().isConnected(); }};
    ~Preconnect() { thread.join(); }
  };
  static Preconnect preconnect;
}

}  // namespace tovan
