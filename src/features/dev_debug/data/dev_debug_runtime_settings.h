#pragma once

#include "features/dev_debug/model/dev_debug_settings.h"

namespace tovan {

// The process-wide current developer settings, the defaults until replaced. The application root installs
// the stored settings at start-up, before any server client is built; a save on the developer page replaces
// them again. Installing also hands the network and chat transport layers their values (NetworkDeveloperOptions).
class DevDebugRuntimeSettings {
 public:
  static DevDebugSettings settings();
  static void setSettings(DevDebugSettings settings);
};

}  // namespace tovan
