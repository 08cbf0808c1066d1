#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan::notification_json {

// Strict readers of the notification records: a missing or mistyped required key throws TypeError naming the
// record and the key.
QString requiredText(const JsonObject& json, QLatin1StringView key, QLatin1StringView record);
bool requiredFlag(const JsonObject& json, QLatin1StringView key, QLatin1StringView record);
const JsonObject& requiredObject(const JsonObject& json, QLatin1StringView key, QLatin1StringView record);
// Absent or null gives none; a value that is not a text throws TypeError.
std::optional<QString> optionalText(const JsonObject& json, QLatin1StringView key, QLatin1StringView record);
JsonValue textOrNull(const std::optional<QString>& text);

}  // namespace tovan::notification_json
