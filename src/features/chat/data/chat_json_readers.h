#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/time/instant.h"

// Readers shared by the chat's JSON records: the lenient ones for server answers and the strict ones for the
// event payloads and what the chat store wrote itself. A key that is absent reads as undefined, which every
// reader treats like null unless it says otherwise. Strict readers throw TypeError naming the key.
namespace tovan::chat_json {

// Lenient readers.

// The trimmed text when the value is a text that is not blank; otherwise none.
std::optional<QString> stringFromJson(const QCborValue& value);
// stringFromJson, or "" when that gives none.
QString requiredStringFromJson(const QCborValue& value);
// The trimmed text when the value is a text (a blank text becomes ""); otherwise none.
std::optional<QString> messageContentFromJson(const QCborValue& value);
// The non-blank texts of a list, trimmed, in order; anything but a list gives an empty list.
QStringList stringListFromJson(const QCborValue& value);
// A flag as is; a text whose lower-case form is exactly "true" (no trimming); anything else false.
bool boolFromJson(const QCborValue& value);
// An integer as is; a real truncated; a text parsed as an integer (optional sign, decimal or 0x-prefixed
// hexadecimal digits, surrounding white space ignored), 0 when it does not parse; anything else 0.
qint64 intFromJson(const QCborValue& value);
// "sync_version" of the object: none when absent or null, the integer when an integer; any other value
// throws FormatException "sync_version must be an integer".
std::optional<qint64> optionalStrictIntFromJson(const QCborMap& json);
// stringFromJson, then ISO-8601; none when absent, blank or unparsable.
std::optional<Instant> dateTimeFromJson(const QCborValue& value);
// An object with text keys as is; an object with other keys copied with each key in its text form; anything
// else none.
std::optional<QCborMap> mapFromJson(const QCborValue& value);
// mapFromJson, or an empty object.
QCborMap requiredMapFromJson(const QCborValue& value);
// The objects of a list, in order (each through mapFromJson); anything but a list gives an empty list.
QList<QCborMap> mapListFromJson(const QCborValue& value);

// A real number truncated toward zero and clamped to 64 bits; an integer unchanged.
qint64 truncatedInteger(const QCborValue& number);

// Strict readers.

[[noreturn]] void throwTypeError(QLatin1StringView key, QLatin1StringView expected);

// The value must be a text; kept unchanged (not trimmed, may be empty).
QString strictString(const QCborMap& json, QLatin1StringView key);
// Absent or null gives none; a text is kept unchanged; anything else throws.
std::optional<QString> strictOptionalString(const QCborMap& json, QLatin1StringView key);
// The value must be a number (integer or real), truncated to an integer.
qint64 strictNumber(const QCborMap& json, QLatin1StringView key);
// Absent or null gives none; a number is truncated; anything else throws.
std::optional<qint64> strictOptionalNumber(const QCborMap& json, QLatin1StringView key);
// Absent or null gives none; an integer is taken; anything else (a real, a numeric text) throws.
std::optional<qint64> strictOptionalInt(const QCborMap& json, QLatin1StringView key);
// Absent or null gives none; a flag is taken; anything else throws.
std::optional<bool> strictOptionalBool(const QCborMap& json, QLatin1StringView key);
// Absent or null gives none; otherwise the value must be an object.
std::optional<QCborMap> strictOptionalMap(const QCborMap& json, QLatin1StringView key);
// Absent or null gives an empty list; otherwise the value must be a list.
QCborArray strictOptionalList(const QCborMap& json, QLatin1StringView key);
// Absent or null gives an empty list; otherwise a list of texts, each kept unchanged.
QStringList strictOptionalStringList(const QCborMap& json, QLatin1StringView key);
// A text parsed as ISO-8601: a non-text throws TypeError, an unparsable text FormatException.
Instant strictInstant(const QCborMap& json, QLatin1StringView key);

// Writers.

inline QCborValue toJsonValue(const std::optional<QString>& text) { return text ? QCborValue(*text) : QCborValue(nullptr); }
inline QCborValue toJsonValue(const std::optional<qint64>& number) {
  return number ? QCborValue(*number) : QCborValue(nullptr);
}
inline QCborValue toJsonValue(const std::optional<Instant>& instant) {
  return instant ? QCborValue(instant->toIso8601()) : QCborValue(nullptr);
}
inline QCborValue toJsonValue(const std::optional<QCborMap>& map) { return map ? QCborValue(*map) : QCborValue(nullptr); }
QCborArray toJsonArray(const QStringList& texts);

}  // namespace tovan::chat_json
