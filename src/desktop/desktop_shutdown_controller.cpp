/*
 * Awaits the shutdown hooks in sequence, logging one that throws and going on to the next.
 */
#include "desktop/desktop_shutdown_controller.h"

#include <QDebug>
#include <exception>

#include "core/logging/log_categories.h"

namespace tovan {

QCoro::Task<void> DesktopShutdownController::shutdown() {
  if (m_shuttingDown) co_return;
  m_shuttingDown = true;
  // The loop runs over a copy, so a hook that calls addHook() cannot invalidate the iterators.
  const auto hooks = m_hooks;
  for (const auto& hook : hooks) {
    try {
      co_await hook();
    } catch (const std::exception& error) {
      qCWarning(lcDesktop).noquote() << "Shutdown hook failed:" << error.what();
    } catch (...) {
      qCWarning(lcDesktop) << "Shutdown hook failed";
    }
  }
}

}  // namespace tovan
