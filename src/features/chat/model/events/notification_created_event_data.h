#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"

namespace tovan {

// Payload of "notification.created".
struct NotificationCreatedEventData {
  QString notificationId;
  QString type;
  std::optional<QString> userId;
  std::optional<QString> title;
  std::optional<QString> body;
  std::optional<QString> sourceType;
  std::optional<QString> sourceId;
  std::optional<QString> targetRoute;
  std::optional<JsonObject> metadata;
  std::optional<Instant> createdAt;
  std::optional<bool> read;
  std::optional<JsonObject> jumpTarget;
  QStringList actions;

  // Strict: TypeError for a wrong type; FormatException for a "created_at" text that does not parse.
  static NotificationCreatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const NotificationCreatedEventData&, const NotificationCreatedEventData&) = default;
};

}  // namespace tovan
