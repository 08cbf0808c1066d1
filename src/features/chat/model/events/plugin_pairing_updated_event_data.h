#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Payload of "plugin_pairing.updated". Reads from any object.
struct PluginPairingUpdatedEventData {
  QString status;  // "success", "failed", ... (compared trimmed and lower-cased by the home)
  std::optional<QString> pairingId;
  std::optional<QString> providerType;
  std::optional<QString> connectionId;
  std::optional<QString> userId;
  std::optional<QString> reason;

  static PluginPairingUpdatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const PluginPairingUpdatedEventData&, const PluginPairingUpdatedEventData&) = default;
};

}  // namespace tovan
