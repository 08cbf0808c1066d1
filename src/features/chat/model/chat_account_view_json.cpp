/*
 * Reads texts and counts out of a JSON object and turns an unusable value into an exception that
 * names its key. The required readers test presence before the value, so the error tells a missing
 * key from a bad value.
 */
#include "features/chat/model/chat_account_view_json.h"

#include "core/errors/format_exception.h"

namespace tovan::chat_account_view_json {
namespace {

// Blankness is tested after trimming: "  " is rejected, and " a " gives "a".
QString trimmedTextOrThrow(const JsonValue& value, QLatin1StringView key) {
  if (!value.isString()) throwInvalid(key);
  QString text = value.toString().trimmed();
  if (text.isEmpty()) throwInvalid(key);
  return text;
}

}  // namespace

void throwMissing(QLatin1StringView key) {
  throw FormatException(QStringLiteral("Missing account view field: ") + key);
}

void throwInvalid(QLatin1StringView key) {
  throw FormatException(QStringLiteral("Invalid account view field: ") + key);
}

void requireKey(const JsonObject& json, QLatin1StringView key) {
  if (!json.contains(key)) throwMissing(key);
}

QString requiredText(const JsonObject& json, QLatin1StringView key) {
  requireKey(json, key);
  return trimmedTextOrThrow(json.value(key), key);
}

qint64 requiredCount(const JsonObject& json, QLatin1StringView key) {
  requireKey(json, key);
  const JsonValue& value = json.value(key);
  if (!value.isInteger() || value.toInteger() < 0) throwInvalid(key);
  return value.toInteger();
}

// Tests the value rather than the key: null gives none here, while requiredText rejects it as
// invalid. A blank text still throws.
std::optional<QString> nullableText(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  return trimmedTextOrThrow(value, key);
}

}  // namespace tovan::chat_account_view_json
