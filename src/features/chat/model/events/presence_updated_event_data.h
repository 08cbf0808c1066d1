#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Payload of "presence.updated".
struct PresenceUpdatedEventData {
  QString userId;
  QString subjectType;
  QString subjectId;
  QString presence;
  std::optional<QString> displayName;
  QStringList conversationIds;

  // Throws FormatException "Invalid presence.updated payload" when "user_id", "subject_type", "subject_id" or
  // "presence" is missing or blank.
  static PresenceUpdatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const PresenceUpdatedEventData&, const PresenceUpdatedEventData&) = default;
};

}  // namespace tovan
