#pragma once

#include <qcoro/qcorotask.h>
#include <functional>

namespace tovan {

// Keeps the native window frame dark or light with the theme ("tovan/window_frame_theme").
class WindowFrameThemeController {
 public:
  using Handler = std::function<QCoro::Task<void>(bool dark)>;

  // The native shell's handler for "setDarkFrame"; none is installed on Linux, where the frame is drawn
  // by the window manager.
  static void setHandler(Handler handler);

  // Invokes "setDarkFrame"; a missing handler is ignored, other failures reach the caller.
  static QCoro::Task<void> setDarkFrame(bool dark);
};

}  // namespace tovan
