#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

// Lenient readers of the agents' wire records. A missing key reads as undefined, which every reader treats like
// null. Where a reader demands a type, a value of another type throws TypeError naming the key.
namespace tovan::agents_json {

// The value's text form: a text as it is, an integer in decimal, a real in its shortest form with a fraction
// ("3.0"), a flag as "true" or "false", a list or object as compact JSON text; "" for null.
QString textForm(const JsonValue& value);
// Null gives "", anything else its text form.
QString stringFromJson(const JsonValue& value);
// Null gives the fallback, anything else its text form.
QString stringOr(const JsonValue& value, const QString& fallback);
// Null gives none, anything else its text form.
std::optional<QString> nullableString(const JsonValue& value);
// The text form trimmed; null or blank gives "visitor".
QString permissionModeFromJson(const JsonValue& value);
// True only for the flag true.
bool boolFromJson(const JsonValue& value);
// Null gives false; otherwise the value must be a flag.
bool strictBool(const JsonValue& value, QLatin1StringView key);
// Null gives the fallback; otherwise the value must be a number, truncated toward zero.
qint64 intOr(const JsonValue& value, qint64 fallback, QLatin1StringView key);
// Null gives none; otherwise the value must be a number, truncated toward zero.
std::optional<qint64> nullableInt(const JsonValue& value, QLatin1StringView key);
// An object as it is; anything else an empty object.
JsonObject mapFromJson(const JsonValue& value);
// Null gives an empty list; otherwise the value must be a list.
JsonArray listFromJson(const JsonValue& value, QLatin1StringView key);

// Writers: an absent value as null.
inline JsonValue optionalToJson(const std::optional<QString>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}
inline JsonValue optionalToJson(const std::optional<qint64>& number) {
  return number ? JsonValue(*number) : JsonValue(nullptr);
}

}  // namespace tovan::agents_json
