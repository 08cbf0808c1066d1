/*
 * Turns loosely typed metadata values into typed optionals, so a value of the wrong type, a blank
 * text or an absent parent map comes out as none instead of an error. The overloads taking a key
 * look the value up and hand it to the single-value overloads, so both forms accept and reject
 * alike.
 */
#include "features/chat/domain/timeline/chat_metadata_readers.h"

#include <QRegularExpression>
#include <cmath>

#include "core/time/instant.h"

namespace tovan::chat_metadata {

std::optional<QString> text(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  QString t = value.toString().trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

std::optional<QString> text(const std::optional<JsonObject>& map, QLatin1StringView key) {
  if (!map) return std::nullopt;
  return text(map->value(key));
}

std::optional<qint64> integer(const JsonValue& value) {
  if (value.isInteger()) return value.toInteger();
  if (value.isReal()) {
    const double real = std::trunc(value.toReal());
    // Casting a double outside the qint64 range is undefined, so the bound stays just under the
    // limit of about 9.22e18: -2.7 becomes -2, while 1e19 and NaN give none.
    if (!std::isfinite(real) || std::abs(real) > 9.0e18) return std::nullopt;
    return static_cast<qint64>(real);
  }
  if (value.isString()) {
    bool ok = false;
    // The whole text must be a number: " 42 " gives 42, but "4.2" and "12ab" give none.
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
    if (ok) return parsed;
  }
  return std::nullopt;
}

std::optional<JsonObject> map(const JsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  return value.toObject();
}

std::optional<JsonObject> map(const std::optional<JsonObject>& parent, QLatin1StringView key) {
  if (!parent) return std::nullopt;
  return map(parent->value(key));
}

std::optional<QDateTime> dateTime(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const std::optional<Instant> instant = Instant::tryParse(value.toString().trimmed());
  if (!instant) return std::nullopt;
  return instant->toDateTime();
}

bool looksLikeGeneratedMemberName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^(User|Hermes|Agent|Bot)_[0-9A-Za-z_-]+$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QString t = name.trimmed();
  return !t.isEmpty() && pattern.match(t).hasMatch();
}

}  // namespace tovan::chat_metadata
