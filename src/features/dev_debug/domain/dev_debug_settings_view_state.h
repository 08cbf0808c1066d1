#pragma once

#include <QString>
#include <optional>

#include "features/dev_debug/domain/dev_debug_environment_selection.h"
#include "features/dev_debug/model/dev_debug_settings.h"

namespace tovan {

// What the developer page shows and edits. A value: the view model replaces it with a modified copy.
struct DevDebugSettingsViewState {
  // The settings being edited; only the five switches change before a save.
  DevDebugSettings settings;
  DevDebugEnvironmentSelection selection = DevDebugEnvironmentSelection::production;
  // The custom endpoint as typed.
  QString customBaseUrl;
  QString customWebSocketPort;
  std::optional<QString> message;
  bool loaded = false;
  bool saving = false;
  bool clearing = false;
  // A stored server override that matches no table row and came without a stored custom endpoint.
  std::optional<QString> unmatchedBaseUrl;
  std::optional<int> unmatchedWebSocketPort;

  friend bool operator==(const DevDebugSettingsViewState&, const DevDebugSettingsViewState&) = default;
};

}  // namespace tovan
