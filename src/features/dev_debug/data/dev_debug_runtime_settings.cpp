#include "features/dev_debug/data/dev_debug_runtime_settings.h"

namespace tovan {
namespace {

DevDebugSettings& current() {
  static DevDebugSettings settings;
  return settings;
}

}  // namespace

DevDebugSettings DevDebugRuntimeSettings::settings() { return current(); }

void DevDebugRuntimeSettings::setSettings(DevDebugSettings settings) { current() = std::move(settings); }

}  // namespace tovan
