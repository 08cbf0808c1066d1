/*
 * Keeps one settings value for the whole process: reads hand out a copy, and a new value goes
 * first to the network layer and then replaces the stored one.
 */
#include "features/dev_debug/data/dev_debug_runtime_settings.h"

#include "core/network/network_developer_options.h"

namespace tovan {
namespace {

DevDebugSettings& current() {
  static DevDebugSettings settings;
  return settings;
}

}  // namespace

DevDebugSettings DevDebugRuntimeSettings::settings() { return current(); }

void DevDebugRuntimeSettings::setSettings(DevDebugSettings settings) {
  // Must run before the move below, which may leave the address in settings emptied.
  NetworkDeveloperOptions::install({settings.baseUrlOverride, settings.webSocketPortOverride, settings.httpLogEnabled,
                                    settings.parsedLogEnabled, settings.webSocketLogEnabled,
                                    settings.webSocketPresenceLogEnabled, settings.chatSendLogEnabled});
  current() = std::move(settings);
}

}  // namespace tovan
