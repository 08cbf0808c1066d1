/*
 * Passes the dark-frame choice to one process-wide handler, if set.
 */
#include "desktop/window_frame_theme_controller.h"

namespace tovan {
namespace {
WindowFrameThemeController::Handler& handlerSlot() {
  static WindowFrameThemeController::Handler handler;
  return handler;
}
}  // namespace

void WindowFrameThemeController::setHandler(Handler handler) { handlerSlot() = std::move(handler); }

QCoro::Task<void> WindowFrameThemeController::setDarkFrame(bool dark) {
  // Copied so that a setHandler() during the await cannot destroy the running callable.
  const auto handler = handlerSlot();
  if (!handler) co_return;
  co_await handler(dark);
}

}  // namespace tovan
