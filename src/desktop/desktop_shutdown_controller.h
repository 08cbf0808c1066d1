#pragma once

#include <qcoro/qcorotask.h>
#include <functional>
#include <vector>

namespace tovan {

// Runs the process's shutdown hooks once, in order, when the user quits from the tray.
class DesktopShutdownController {
 public:
  using Hook = std::function<QCoro::Task<void>()>;

  void addHook(Hook hook) { m_hooks.push_back(std::move(hook)); }
  bool isShuttingDown() const { return m_shuttingDown; }

  // Awaits each hook in order; a failing hook is ignored. A second call does nothing.
  QCoro::Task<void> shutdown();

 private:
  bool m_shuttingDown = false;
  std::vector<Hook> m_hooks;
};

}  // namespace tovan
