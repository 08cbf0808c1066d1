/*
 * Reads single fields out of a parsed JSON object and refuses a value of the wrong kind through
 * one shared helper, so the error messages have one form. The readers look the key up, test its
 * kind and only then convert, so a number is not silently taken for a text.
 */
#include "features/notifications/model/notification_json_fields.h"

#include "core/errors/type_error.h"

namespace tovan::notification_json {
namespace {

// With the key "title", the record "Notification" and the expectation "a text" the message is
// "Notification.title must be a text".
[[noreturn]] void fail(QLatin1StringView key, QLatin1StringView record, QLatin1StringView expected) {
  throw TypeError(QString(record) + QStringLiteral(".") + QString(key) + QStringLiteral(" must be ") +
                  QString(expected));
}

}  // namespace

QString requiredText(const JsonObject& json, QLatin1StringView key, QLatin1StringView record) {
  const JsonValue& value = json.value(key);
  if (!value.isString()) fail(key, record, QLatin1StringView("a text"));
  return value.toString();
}

bool requiredFlag(const JsonObject& json, QLatin1StringView key, QLatin1StringView record) {
  const JsonValue& value = json.value(key);
  if (!value.isBool()) fail(key, record, QLatin1StringView("a flag"));
  return value.toBool();
}

// Hands out a reference, not a copy, so the caller must keep the parsed object alive while using
// it.
const JsonObject& requiredObject(const JsonObject& json, QLatin1StringView key, QLatin1StringView record) {
  const JsonValue& value = json.value(key);
  if (!value.isObject()) fail(key, record, QLatin1StringView("an object"));
  return value.toObject();
}

std::optional<QString> optionalText(const JsonObject& json, QLatin1StringView key, QLatin1StringView record) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isString()) fail(key, record, QLatin1StringView("a text or null"));
  return value.toString();
}

// An empty text stays an empty text; only a missing one becomes null.
JsonValue textOrNull(const std::optional<QString>& text) { return text ? JsonValue(*text) : JsonValue(nullptr); }

}  // namespace tovan::notification_json
