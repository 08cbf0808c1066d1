/*
 * Turns CBOR values, the form in which JSON is held here, into Qt and standard types in two ways.
 * The lenient readers take a value and answer a wrong type with none, zero, false or an empty
 * container. The strict readers take a map and a key and throw an error that names the key. Both
 * kinds lean on the same helpers for absence, truncation and map keys, so a change to one of those
 * reaches both. No state is kept between calls.
 */
#include "features/chat/data/chat_json_readers.h"

#include <QCborArray>
#include <cmath>
#include <limits>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"

namespace tovan::chat_json {
namespace {

// QCborMap::value gives undefined for a missing key, while an explicit null stays null, so both
// have to be tested.
bool isAbsent(const QCborValue& value) { return value.isUndefined() || value.isNull(); }

// Standard integer syntax: optional sign, then decimal digits or "0x"/"0X" and hexadecimal digits.
std::optional<qint64> parseInteger(QStringView text) {
  text = text.trimmed();
  bool negative = false;
  // The sign comes off before the prefix test, so "-0x10" gives -16. Only one sign is dropped:
  // "+-5" fails at the second one.
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  int base = 10;
  // The size test asks for at least one digit after the prefix. A bare "0x" stays decimal and is
  // refused at the "x".
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text = text.mid(2);
  }
  if (text.isEmpty()) return std::nullopt;
  quint64 magnitude = 0;
  for (const QChar c : text) {
    // isDigit also accepts the digits of other scripts, so the 0x80 bound limits it to ASCII
    // before the subtraction.
    const int digit = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - u'0'
                      : base == 16 && c.unicode() >= u'a' && c.unicode() <= u'f' ? c.unicode() - u'a' + 10
                      : base == 16 && c.unicode() >= u'A' && c.unicode() <= u'F' ? c.unicode() - u'A' + 10
                                                                                    : -1;
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, because unsigned overflow would wrap unnoticed. In base 10,
    // 1844674407370955161 may still take a 5 but not a 6.
    if (magnitude > (std::numeric_limits<quint64>::max() - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  constexpr quint64 kMaxPositive = std::numeric_limits<qint64>::max();
  if (negative) {
    // The negative range reaches one further than the positive: 9223372036854775808 is accepted
    // only with a minus sign.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // Negated while still unsigned, because the magnitude of the smallest qint64 does not fit in a
    // qint64. For 5 this wraps to 2^64 - 5, which converts to -5.
    return static_cast<qint64>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<qint64>(magnitude);
}

}  // namespace

std::optional<QString> stringFromJson(const QCborValue& value) {
  if (!value.isString()) return std::nullopt;
  QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

QString requiredStringFromJson(const QCborValue& value) { return stringFromJson(value).value_or(QString()); }

std::optional<QString> messageContentFromJson(const QCborValue& value) {
  if (!value.isString()) return std::nullopt;
  return value.toString().trimmed();
}

QStringList stringListFromJson(const QCborValue& value) {
  QStringList texts;
  if (!value.isArray()) return texts;
  const QCborArray array = value.toArray();
  texts.reserve(array.size());
  for (const QCborValue& element : array) {
    // Blank texts and other types are dropped, so positions in the result need not match those in
    // the array.
    if (auto text = stringFromJson(element)) texts.append(std::move(*text));
  }
  return texts;
}

bool boolFromJson(const QCborValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isString()) return value.toString().compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0;
  return false;
}

qint64 truncatedInteger(const QCborValue& number) {
  if (number.isInteger()) return number.toInteger();
  const double real = number.toDouble();
  // NaN would pass both range tests below, and converting it to an integer is undefined, so it is
  // dealt with first.
  if (std::isnan(real)) return 0;
  // 2^63 is exactly representable; everything at or beyond it is clamped.
  if (real >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
  // With both ends clamped the cast below is always in range; it drops the fraction, so -2.9 gives
  // -2.
  if (real <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(real);
}

qint64 intFromJson(const QCborValue& value) {
  if (value.isInteger() || value.isDouble()) return truncatedInteger(value);
  // A text is held to integer syntax: "12.5" gives 0, although the real number 12.5 gives 12.
  if (value.isString()) return parseInteger(value.toString()).value_or(0);
  return 0;
}

std::optional<qint64> optionalStrictIntFromJson(const QCborMap& json) {
  const QCborValue value = json.value(QLatin1StringView("sync_version"));
  if (isAbsent(value)) return std::nullopt;
  // A value held as a real is refused even when it is whole, and so is a numeric text.
  if (!value.isInteger()) throw FormatException(QStringLiteral("sync_version must be an integer"));
  return value.toInteger();
}

std::optional<Instant> dateTimeFromJson(const QCborValue& value) {
  const auto text = stringFromJson(value);
  if (!text) return std::nullopt;
  return Instant::tryParse(*text);
}

std::optional<QCborMap> mapFromJson(const QCborValue& value) {
  if (!value.isMap()) return std::nullopt;
  QCborMap map = value.toMap();
  bool textKeys = true;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (!it.key().isString()) {
      textKeys = false;
      break;
    }
  }
  if (textKeys) return map;
  // Only the keys of this level are converted; maps nested in the values go over as they are. A
  // number key 7 becomes "7", and if the text key "7" exists too, the later entry replaces the
  // earlier one.
  QCborMap copy;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    const QCborValue key = it.key();
    copy.insert(key.isString() ? key.toString() : key.toDiagnosticNotation(), it.value());
  }
  return copy;
}

QCborMap requiredMapFromJson(const QCborValue& value) { return mapFromJson(value).value_or(QCborMap()); }

QList<QCborMap> mapListFromJson(const QCborValue& value) {
  QList<QCborMap> maps;
  if (!value.isArray()) return maps;
  const QCborArray array = value.toArray();
  for (const QCborValue& element : array) {
    if (auto map = mapFromJson(element)) maps.append(std::move(*map));
  }
  return maps;
}

// Builds texts such as "updated_at" must be a string, with the key in quotes. It never returns, so
// callers go on after their check without an else branch.
void throwTypeError(QLatin1StringView key, QLatin1StringView expected) {
  throw TypeError(QStringLiteral("\"") % key % QStringLiteral("\" must be ") % expected);
}

QString strictString(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  // A missing key throws as well, since undefined is not a string.
  if (!value.isString()) throwTypeError(key, QLatin1StringView("a string"));
  return value.toString();
}

std::optional<QString> strictOptionalString(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (isAbsent(value)) return std::nullopt;
  if (!value.isString()) throwTypeError(key, QLatin1StringView("a string or null"));
  return value.toString();
}

qint64 strictNumber(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (!value.isInteger() && !value.isDouble()) throwTypeError(key, QLatin1StringView("a number"));
  return truncatedInteger(value);
}

std::optional<qint64> strictOptionalNumber(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (isAbsent(value)) return std::nullopt;
  if (!value.isInteger() && !value.isDouble()) throwTypeError(key, QLatin1StringView("a number or null"));
  return truncatedInteger(value);
}

std::optional<qint64> strictOptionalInt(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (isAbsent(value)) return std::nullopt;
  if (!value.isInteger()) throwTypeError(key, QLatin1StringView("an integer or null"));
  return value.toInteger();
}

std::optional<bool> strictOptionalBool(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (isAbsent(value)) return std::nullopt;
  if (!value.isBool()) throwTypeError(key, QLatin1StringView("a flag or null"));
  return value.toBool();
}

std::optional<QCborMap> strictOptionalMap(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (isAbsent(value)) return std::nullopt;
  if (!value.isMap()) throwTypeError(key, QLatin1StringView("an object or null"));
  // After the check above this cannot give none. It is used instead of toMap so that the keys come
  // out as text.
  return mapFromJson(value);
}

QCborArray strictOptionalList(const QCborMap& json, QLatin1StringView key) {
  const QCborValue value = json.value(key);
  if (isAbsent(value)) return QCborArray();
  if (!value.isArray()) throwTypeError(key, QLatin1StringView("a list or null"));
  return value.toArray();
}

QStringList strictOptionalStringList(const QCborMap& json, QLatin1StringView key) {
  const QCborArray array = strictOptionalList(json, key);
  QStringList texts;
  texts.reserve(array.size());
  for (const QCborValue& element : array) {
    // One wrong element, null included, refuses the whole list, where stringListFromJson would
    // skip it.
    if (!element.isString()) throwTypeError(key, QLatin1StringView("a list of strings"));
    texts.append(element.toString());
  }
  return texts;
}

Instant strictInstant(const QCborMap& json, QLatin1StringView key) { return Instant::parse(strictString(json, key)); }

QCborArray toJsonArray(const QStringList& texts) {
  QCborArray array;
  for (const QString& text : texts) array.append(text);
  return array;
}

}  // namespace tovan::chat_json
