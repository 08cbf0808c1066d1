#include "desktop/font_configuration_preload.h"

#include "core/async/worker_thread.h"

#if defined(TOVAN_HAS_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace tovan {

void preloadFontConfiguration() {
#if defined(TOVAN_HAS_FONTCONFIG)
  // fontconfig keeps one process-wide configuration, set once: Qt's own FcInit then finds it loaded (or, had it
  // come first, this one finds Qt's).
  static const WorkerThread preload("tovan-fontconfig", [] { FcInit(); });
#endif
}

}  // namespace tovan
