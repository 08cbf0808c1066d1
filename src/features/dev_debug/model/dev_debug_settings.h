#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace tovan {

// The developer settings: a server override, a remembered custom endpoint and the console log switches.
struct DevDebugSettings {
  std::optional<QString> baseUrlOverride;
  std::optional<int> webSocketPortOverride;
  std::optional<QString> customBaseUrl;
  std::optional<int> customWebSocketPort;
  bool httpLogEnabled = false;
  bool parsedLogEnabled = false;
  bool webSocketLogEnabled = false;
  bool webSocketPresenceLogEnabled = false;
  bool chatSendLogEnabled = false;

  // A copy with any of the five switches replaced.
  DevDebugSettings copyWith(std::optional<bool> httpLog = std::nullopt, std::optional<bool> parsedLog = std::nullopt,
                            std::optional<bool> webSocketLog = std::nullopt,
                            std::optional<bool> webSocketPresenceLog = std::nullopt,
                            std::optional<bool> chatSendLog = std::nullopt) const;

  friend bool operator==(const DevDebugSettings&, const DevDebugSettings&) = default;
};

size_t qHash(const DevDebugSettings& settings, size_t seed = 0);

// True when the trimmed text is an address with a host and the scheme http, https, ws or wss.
bool isValidDevDebugBaseUrl(const QString& text);

}  // namespace tovan
