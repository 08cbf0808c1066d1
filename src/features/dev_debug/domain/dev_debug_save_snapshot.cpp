/*
 * Works out from the page state the values one save writes, without touching the store or the
 * state. The result is a separate copy, so later edits do not alter a save under way.
 */
#include "features/dev_debug/domain/dev_debug_save_snapshot.h"

#include "core/network/api_config.h"
#include "features/dev_debug/domain/dev_debug_settings_view_state.h"

namespace tovan {

DevDebugSaveSnapshot DevDebugSaveSnapshot::fromState(const DevDebugSettingsViewState& state) {
  const bool custom = state.selection == DevDebugEnvironmentSelection::custom;
  const std::optional<ApiEnvironment> row = devDebugEnvironmentOf(state.selection);
  const std::optional<int> customPort = ApiConfig::parseWebSocketPort(state.customWebSocketPort);

  QString baseUrl;
  if (custom) {
    baseUrl = state.customBaseUrl.trimmed();
  } else if (state.selection != DevDebugEnvironmentSelection::production && row) {
    baseUrl = row->baseUrl;
  }

  std::optional<int> port = row ? row->webSocketPort : std::nullopt;
  if (!port) port = customPort;

  // Both halves must be present and valid, since saveCustomEndpoint throws on a bad pair and would
  // fail the whole save; a port of 0 or 65536 drops the pair.
  const bool unmatchedUsable = state.unmatchedBaseUrl && state.unmatchedWebSocketPort &&
                               isValidDevDebugBaseUrl(*state.unmatchedBaseUrl) && *state.unmatchedWebSocketPort >= 1 &&
                               *state.unmatchedWebSocketPort <= 65535;
  std::optional<QString> customBaseUrlToPersist;
  std::optional<int> customWebSocketPortToPersist;
  if (custom) {
    customBaseUrlToPersist = state.customBaseUrl.trimmed();
    customWebSocketPortToPersist = customPort;
  } else if (unmatchedUsable) {
    // Moves an override that matched no row to the custom keys, so choosing a fixed server does
    // not lose it.
    customBaseUrlToPersist = state.unmatchedBaseUrl;
    customWebSocketPortToPersist = state.unmatchedWebSocketPort;
  }

  return DevDebugSaveSnapshot{
      .baseUrl = baseUrl,
      .webSocketPort = port ? QString::number(*port) : QString(),
      .customBaseUrlToPersist = customBaseUrlToPersist,
      .customWebSocketPortToPersist = customWebSocketPortToPersist,
      .settings = state.settings,
  };
}

}  // namespace tovan
