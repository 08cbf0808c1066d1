#include "desktop/font_configuration_preload.h"

#include <QFontDatabase>

#include "core/async/worker_thread.h"

#if defined(TOVAN_HAS_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace tovan {

void preloadFontConfiguration() {
#if defined(TOVAN_HAS_FONTCONFIG)
  // fontconfig keeps one process-wide configuration, set once: Qt's own FcInit then finds it loaded (or, had it
  // come first, this one finds Qt's). Qt's font database is filled from it next, under the database's own lock: the
  // interface thread's first text measure then finds it filled, or waits for what is left of the filling.
  static const WorkerThread preload("tovan-fontconfig", [] {
    FcInit();
    QFontDatabase::families();
  });
#endif
}

}  // namespace tovan
