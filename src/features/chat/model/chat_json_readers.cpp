/*
 * Turns JSON values into Qt and standard types, in a lenient and a strict way. Lenient readers
 * fall back to none, zero, false or an empty container, apart from optionalStrictIntFromJson,
 * which can throw. Strict readers take the object and the key, so that throwTypeError can name the
 * key in its message. Both kinds send JSON numbers through truncatedInteger, while parseInteger
 * serves the texts given to intFromJson. No state is kept between calls.
 */
#include "features/chat/model/chat_json_readers.h"

#include <cmath>
#include <limits>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_value.h"

namespace tovan::chat_json {
namespace {

// Standard integer syntax: optional sign, then decimal digits or "0x"/"0X" and hexadecimal digits.
std::optional<qint64> parseInteger(QStringView text) {
  text = text.trimmed();
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  int base = 10;
  // The sign is already gone, so "-0x10" reads as -16. A bare "0x" is too short for the prefix,
  // stays decimal and fails at the "x".
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text = text.mid(2);
  }
  // Catches blank text and a lone sign, which would otherwise come out as 0.
  if (text.isEmpty()) return std::nullopt;
  quint64 magnitude = 0;
  for (const QChar c : text) {
    // QChar::isDigit also accepts digits of other scripts, so the ASCII bound keeps the
    // subtraction within 0 to 9.
    const int digit = c.isDigit() && c.unicode() < 0x80                          ? c.unicode() - u'0'
                      : base == 16 && c.unicode() >= u'a' && c.unicode() <= u'f' ? c.unicode() - u'a' + 10
                      : base == 16 && c.unicode() >= u'A' && c.unicode() <= u'F' ? c.unicode() - u'A' + 10
                                                                                 : -1;
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, because unsigned overflow would wrap without notice. In base 10 a
    // magnitude of 1844674407370955161 may still take the digit 5, which gives exactly the 64-bit
    // maximum, but not the digit 6.
    if (magnitude > (std::numeric_limits<quint64>::max() - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  constexpr quint64 kMaxPositive = std::numeric_limits<qint64>::max();
  if (negative) {
    // The negative side reaches one further than the positive, so "-9223372036854775808" is
    // accepted and the same digits without the sign are not.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // Negating in unsigned arithmetic also works for the smallest value, whose magnitude has no
    // positive qint64: for 5 it gives 2^64 - 5, which the cast turns into -5.
    return static_cast<qint64>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<qint64>(magnitude);
}

}  // namespace

std::optional<QString> stringFromJson(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

QString requiredStringFromJson(const JsonValue& value) { return stringFromJson(value).value_or(QString()); }

std::optional<QString> messageContentFromJson(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return value.toString().trimmed();
}

QStringList stringListFromJson(const JsonValue& value) {
  QStringList texts;
  if (!value.isArray()) return texts;
  const JsonArray& array = value.toArray();
  texts.reserve(array.size());
  for (const JsonValue& element : array) {
    // Elements that are not texts or are blank are dropped, so positions can shift: ["a", " ", 3,
    // " b "] gives "a" and "b".
    if (auto text = stringFromJson(element)) texts.append(std::move(*text));
  }
  return texts;
}

bool boolFromJson(const JsonValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isString()) return value.toString().compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0;
  return false;
}

// Callers check first that the value is an integer or a real. Integers return without passing
// through a double, which cannot hold every integer above 2^53.
qint64 truncatedInteger(const JsonValue& number) {
  if (number.isInteger()) return number.toInteger();
  const double real = number.toReal();
  // NaN compares false with both limits below and would reach the cast, which is undefined for it.
  if (std::isnan(real)) return 0;
  // 2^63 is exactly representable; everything at or beyond it is clamped.
  if (real >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
  // What remains lies strictly between the two limits, so the cast is defined and cuts toward
  // zero: -2.7 gives -2.
  if (real <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(real);
}

qint64 intFromJson(const JsonValue& value) {
  // Numbers and texts differ for fractions: the real 3.9 gives 3, but the text "3.9" gives 0
  // because parseInteger stops at the dot.
  if (value.isInteger() || value.isReal()) return truncatedInteger(value);
  if (value.isString()) return parseInteger(value.toString()).value_or(0);
  return 0;
}

std::optional<qint64> optionalStrictIntFromJson(const JsonObject& json) {
  const JsonValue& value = json.value(QLatin1StringView("sync_version"));
  if (value.isAbsent()) return std::nullopt;
  // A wrong type gives a FormatException here, not the TypeError that the strict readers throw.
  if (!value.isInteger()) throw FormatException(QStringLiteral("sync_version must be an integer"));
  return value.toInteger();
}

std::optional<Instant> dateTimeFromJson(const JsonValue& value) {
  const auto text = stringFromJson(value);
  if (!text) return std::nullopt;
  return Instant::tryParse(*text);
}

std::optional<JsonObject> mapFromJson(const JsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  return value.toObject();
}

// A non-object and an empty object look the same in the result; a caller that must tell them apart
// checks isObject first, as ChatHistoryMessagesPage::fromJson does.
JsonObject requiredMapFromJson(const JsonValue& value) { return mapFromJson(value).value_or(JsonObject()); }

QList<JsonObject> mapListFromJson(const JsonValue& value) {
  QList<JsonObject> maps;
  if (!value.isArray()) return maps;
  const JsonArray& array = value.toArray();
  for (const JsonValue& element : array) {
    // Elements that are not objects are skipped, so the result can be shorter than the list.
    if (auto map = mapFromJson(element)) maps.append(std::move(*map));
  }
  return maps;
}

void throwTypeError(QLatin1StringView key, QLatin1StringView expected) {
  // The key "items" with "a list" gives the message: "items" must be a list.
  throw TypeError(QStringLiteral("\"") % key % QStringLiteral("\" must be ") % expected);
}

QString strictString(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  // An absent key fails here as well, since it does not read as a string.
  if (!value.isString()) throwTypeError(key, QLatin1StringView("a string"));
  return value.toString();
}

std::optional<QString> strictOptionalString(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isString()) throwTypeError(key, QLatin1StringView("a string or null"));
  return value.toString();
}

qint64 strictNumber(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  // Meets the precondition of truncatedInteger; a numeric text is refused here, while intFromJson
  // would parse it.
  if (!value.isInteger() && !value.isReal()) throwTypeError(key, QLatin1StringView("a number"));
  return truncatedInteger(value);
}

std::optional<qint64> strictOptionalNumber(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isInteger() && !value.isReal()) throwTypeError(key, QLatin1StringView("a number or null"));
  return truncatedInteger(value);
}

std::optional<qint64> strictOptionalInt(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isInteger()) throwTypeError(key, QLatin1StringView("an integer or null"));
  return value.toInteger();
}

std::optional<bool> strictOptionalBool(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isBool()) throwTypeError(key, QLatin1StringView("a flag or null"));
  return value.toBool();
}

std::optional<JsonObject> strictOptionalMap(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isObject()) throwTypeError(key, QLatin1StringView("an object or null"));
  return mapFromJson(value);
}

JsonArray strictOptionalList(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return JsonArray();
  if (!value.isArray()) throwTypeError(key, QLatin1StringView("a list or null"));
  return value.toArray();
}

QStringList strictOptionalStringList(const JsonObject& json, QLatin1StringView key) {
  // Null and non-list values are settled by this call, so just the elements are left to check.
  const JsonArray array = strictOptionalList(json, key);
  QStringList texts;
  texts.reserve(array.size());
  for (const JsonValue& element : array) {
    // One element of another type fails the whole list, where stringListFromJson would skip it;
    // blank texts are kept.
    if (!element.isString()) throwTypeError(key, QLatin1StringView("a list of strings"));
    texts.append(element.toString());
  }
  return texts;
}

// The type check in strictString runs first, so an absent key gives its TypeError and the parser
// sees only texts.
Instant strictInstant(const JsonObject& json, QLatin1StringView key) { return Instant::parse(strictString(json, key)); }

JsonArray toJsonArray(const QStringList& texts) {
  JsonArray array;
  for (const QString& text : texts) array.append(text);
  return array;
}

}  // namespace tovan::chat_json
