/*
 * Turns loosely typed JSON values into Qt strings, flags, numbers and containers. The string
 * readers share one conversion, textForm, and differ in what they give for an absent value. The
 * readers that take a key give a default for an absent value and throw on a wrong type, so the key
 * is there for the error text.
 */
#include "features/agents/data/models/agents_json.h"

#include <QLocale>

#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan::agents_json {
namespace {

[[noreturn]] void wrongType(QLatin1StringView key, QLatin1StringView expected) {
  throw TypeError(QStringLiteral("\"") + QString(key) + QStringLiteral("\" must be ") + QString(expected));
}

QString realText(double value) {
  // The shortest form writes 3.0 as "3", which would look like an integer, so ".0" is added;
  // "0.5", "1e+20", "inf" and "nan" stay as they are.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  const bool plain = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                     !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan"));
  if (plain) text += QStringLiteral(".0");
  return text;
}

}  // namespace

QString textForm(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Undefined:
    case JsonValue::Type::Null: return QString();
    case JsonValue::Type::Bool: return value.isTrue() ? QStringLiteral("true") : QStringLiteral("false");
    case JsonValue::Type::Integer: return QString::number(value.toInteger());
    case JsonValue::Type::Real: return realText(value.toReal());
    case JsonValue::Type::String: return value.toString();
    case JsonValue::Type::Array:
    case JsonValue::Type::Object: return QString::fromUtf8(toJsonText(value));
  }
  // Reached only if the type matches none of the listed cases.
  return QString();
}

QString stringFromJson(const JsonValue& value) { return textForm(value); }

QString stringOr(const JsonValue& value, const QString& fallback) {
  // An empty string is not absent, so it stays "" and does not bring in the fallback.
  return value.isAbsent() ? fallback : textForm(value);
}

std::optional<QString> nullableString(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  return textForm(value);
}

QString permissionModeFromJson(const JsonValue& value) {
  const QString mode = textForm(value).trimmed();
  // Any other text passes through unchecked, so an unknown mode reaches the caller.
  return mode.isEmpty() ? QStringLiteral("visitor") : mode;
}

bool boolFromJson(const JsonValue& value) { return value.isTrue(); }

bool strictBool(const JsonValue& value, QLatin1StringView key) {
  if (value.isAbsent()) return false;
  // The text "true" throws here, while boolFromJson reads it as false.
  if (!value.isBool()) wrongType(key, QLatin1StringView("a flag"));
  return value.isTrue();
}

qint64 intOr(const JsonValue& value, qint64 fallback, QLatin1StringView key) {
  // The fallback covers absence only; a wrong type still throws from nullableInt.
  return nullableInt(value, key).value_or(fallback);
}

std::optional<qint64> nullableInt(const JsonValue& value, QLatin1StringView key) {
  if (value.isAbsent()) return std::nullopt;
  if (!value.isNumber()) wrongType(key, QLatin1StringView("a number"));
  return chat_json::truncatedInteger(value);
}

JsonObject mapFromJson(const JsonValue& value) { return value.toObject(); }

JsonArray listFromJson(const JsonValue& value, QLatin1StringView key) {
  if (value.isAbsent()) return {};
  if (!value.isArray()) wrongType(key, QLatin1StringView("a list"));
  return value.toArray();
}

}  // namespace tovan::agents_json
