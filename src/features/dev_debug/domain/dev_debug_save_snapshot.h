#pragma once

#include <QString>
#include <optional>

#include "features/dev_debug/model/dev_debug_settings.h"

namespace tovan {

struct DevDebugSettingsViewState;

// What one save of the developer page writes.
struct DevDebugSaveSnapshot {
  // The server override; empty means none.
  QString baseUrl;
  // The websocket port override as decimal text; empty means none.
  QString webSocketPort;
  std::optional<QString> customBaseUrlToPersist;
  std::optional<int> customWebSocketPortToPersist;
  // The switches to write.
  DevDebugSettings settings;

  static DevDebugSaveSnapshot fromState(const DevDebugSettingsViewState& state);
};

}  // namespace tovan
