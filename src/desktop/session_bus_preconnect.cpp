#include "desktop/session_bus_preconnect.h"

#include <QDBusConnection>
#include <QtGlobal>

#include "core/async/worker_thread.h"

namespace tovan {

void preconnectSessionBus() {
  // Without an address, connecting looks for a bus and may start one (a child process): that is left to Qt.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  // The process-wide connection: later users of sessionBus() get this one, connected or not.
  static const WorkerThread preconnect("tovan-sessionbus", [] { (void)QDBusConnection::sessionBus().isConnected(); });
}

}  // namespace tovan
