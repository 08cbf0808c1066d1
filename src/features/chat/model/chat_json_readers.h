#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"

// Readers shared by the chat's JSON records: the lenient ones for server answers and the strict ones for the
// event payloads and what the chat store wrote itself. A key that is absent reads as undefined, which every
// reader treats like null unless it says otherwise. Strict readers throw TypeError naming the key.
namespace tovan::chat_json {

// Lenient readers.

// The trimmed text when the value is a text that is not blank; otherwise none.
std::optional<QString> stringFromJson(const JsonValue& value);
// stringFromJson, or "" when that gives none.
QString requiredStringFromJson(const JsonValue& value);
// The trimmed text when the value is a text (a blank text becomes ""); otherwise none.
std::optional<QString> messageContentFromJson(const JsonValue& value);
// The non-blank texts of a list, trimmed, in order; anything but a list gives an empty list.
QStringList stringListFromJson(const JsonValue& value);
// A flag as is; a text whose lower-case form is exactly "true" (no trimming); anything else false.
bool boolFromJson(const JsonValue& value);
// An integer as is; a real truncated; a text parsed as an integer (optional sign, decimal or 0x-prefixed
// hexadecimal digits, surrounding white space ignored), 0 when it does not parse; anything else 0.
qint64 intFromJson(const JsonValue& value);
// "sync_version" of the object: none when absent or null, the integer when an integer; any other value
// throws FormatException "sync_version must be an integer".
std::optional<qint64> optionalStrictIntFromJson(const JsonObject& json);
// stringFromJson, then ISO-8601; none when absent, blank or unparsable.
std::optional<Instant> dateTimeFromJson(const JsonValue& value);
// An object as is (its keys are texts); anything else none.
std::optional<JsonObject> mapFromJson(const JsonValue& value);
// mapFromJson, or an empty object.
JsonObject requiredMapFromJson(const JsonValue& value);
// The objects of a list, in order (each through mapFromJson); anything but a list gives an empty list.
QList<JsonObject> mapListFromJson(const JsonValue& value);

// A real number truncated toward zero and clamped to 64 bits; an integer unchanged.
qint64 truncatedInteger(const JsonValue& number);

// Strict readers.

[[noreturn]] void throwTypeError(QLatin1StringView key, QLatin1StringView expected);

// The value must be a text; kept unchanged (not trimmed, may be empty).
QString strictString(const JsonObject& json, QLatin1StringView key);
// Absent or null gives none; a text is kept unchanged; anything else throws.
std::optional<QString> strictOptionalString(const JsonObject& json, QLatin1StringView key);
// The value must be a number (integer or real), truncated to an integer.
qint64 strictNumber(const JsonObject& json, QLatin1StringView key);
// Absent or null gives none; a number is truncated; anything else throws.
std::optional<qint64> strictOptionalNumber(const JsonObject& json, QLatin1StringView key);
// Absent or null gives none; an integer is taken; anything else (a real, a numeric text) throws.
std::optional<qint64> strictOptionalInt(const JsonObject& json, QLatin1StringView key);
// Absent or null gives none; a flag is taken; anything else throws.
std::optional<bool> strictOptionalBool(const JsonObject& json, QLatin1StringView key);
// Absent or null gives none; otherwise the value must be an object.
std::optional<JsonObject> strictOptionalMap(const JsonObject& json, QLatin1StringView key);
// Absent or null gives an empty list; otherwise the value must be a list.
JsonArray strictOptionalList(const JsonObject& json, QLatin1StringView key);
// Absent or null gives an empty list; otherwise a list of texts, each kept unchanged.
QStringList strictOptionalStringList(const JsonObject& json, QLatin1StringView key);
// A text parsed as ISO-8601: a non-text throws TypeError, an unparsable text FormatException.
Instant strictInstant(const JsonObject& json, QLatin1StringView key);

// Writers.

inline JsonValue toJsonValue(const std::optional<QString>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}
inline JsonValue toJsonValue(const std::optional<qint64>& number) {
  return number ? JsonValue(*number) : JsonValue(nullptr);
}
inline JsonValue toJsonValue(const std::optional<Instant>& instant) {
  return instant ? JsonValue(instant->toIso8601()) : JsonValue(nullptr);
}
inline JsonValue toJsonValue(const std::optional<JsonObject>& map) {
  return map ? JsonValue(*map) : JsonValue(nullptr);
}
JsonArray toJsonArray(const QStringList& texts);

}  // namespace tovan::chat_json
