#pragma once

#include <QString>
#include <optional>

#include "features/chat/model/events/plugin_pairing_updated_event_data.h"

namespace tovan {

enum class AgentPairingAlertKind { success, failure };

// A pairing outcome to show to the user once: the key is its identity.
struct AgentPairingAlert {
  QString key;
  QString title;
  QString message;
  AgentPairingAlertKind kind = AgentPairingAlertKind::success;

  static AgentPairingAlert success(const QString& key);
  static AgentPairingAlert failure(const QString& key);
  // "success" and "failed" (trimmed, any case) give their alert; any other status none.
  static std::optional<AgentPairingAlert> fromPluginPairingUpdated(const PluginPairingUpdatedEventData& payload,
                                                                   const QString& eventId);
  // The event id trimmed, or without one "plugin_pairing.updated|status|pairing id|connection id|provider type".
  static QString pluginPairingKeyFor(const PluginPairingUpdatedEventData& payload, const QString& eventId);

  friend bool operator==(const AgentPairingAlert&, const AgentPairingAlert&) = default;
};

}  // namespace tovan
