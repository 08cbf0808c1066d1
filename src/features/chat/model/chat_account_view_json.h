#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

// Strict readers of the account-view event payloads. Texts are trimmed and must then be non-empty; integers
// must be JSON integers of at least 0. Failures throw FormatException "Missing account view field: " + key
// when the key is absent, "Invalid account view field: " + key for any other unusable value.
namespace tovan::chat_account_view_json {

[[noreturn]] void throwMissing(QLatin1StringView key);
[[noreturn]] void throwInvalid(QLatin1StringView key);

// Throws the missing-field error when the key is absent.
void requireKey(const JsonObject& json, QLatin1StringView key);
// A present, non-blank text, trimmed.
QString requiredText(const JsonObject& json, QLatin1StringView key);
// A present integer of at least 0.
qint64 requiredCount(const JsonObject& json, QLatin1StringView key);
// Absent or null gives none; otherwise a non-blank text, trimmed.
std::optional<QString> nullableText(const JsonObject& json, QLatin1StringView key);

}  // namespace tovan::chat_account_view_json
