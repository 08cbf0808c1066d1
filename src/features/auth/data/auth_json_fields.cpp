/*
 * Reads single fields out of a JSON object and checks their type, so that the records built on it
 * need no checks of their own. Each reader fetches the value by key, tells absent from mistyped,
 * and either returns it or ends in fail, which throws. Required and optional variants differ in
 * how they treat an absent value; the integer variants share one conversion. Nothing is stored
 * between calls.
 */
#include "features/auth/data/auth_json_fields.h"

#include <cmath>
#include <limits>

#include "core/errors/type_error.h"
#include "core/time/instant.h"

namespace tovan::auth_json {
namespace {

// Joins the parts into one text, for example: Envelope: "code" is missing. It does not return, so
// callers may use the value directly after the call.
[[noreturn]] void fail(const QString& record, const QString& key, const QString& problem) {
  throw TypeError(record + QStringLiteral(": \"") + key + QStringLiteral("\" ") + problem);
}

// QJsonObject::value gives undefined for a key that is not there, so a missing key and an explicit
// null count as the same thing.
bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

qint64 truncatedInteger(const QJsonValue& value, const QString& key, const QString& record) {
  if (!value.isDouble()) fail(record, key, QStringLiteral("must be a number"));
  // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  const double truncated = std::trunc(value.toDouble());
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // Must come before the cast, since converting a double outside the qint64 range is undefined
  // behaviour. The lower bound is itself allowed: -2^63 fits, while 2^63 does not.
  if (!std::isfinite(truncated) || truncated >= kLimit || truncated < -kLimit) {
    fail(record, key, QStringLiteral("is out of range"));
  }
  return static_cast<qint64>(truncated);
}

}  // namespace

QString requiredText(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  // An empty text passes; callers that need content must test for it themselves.
  if (!value.isString())
    fail(record, key, absent(value) ? QStringLiteral("is missing") : QStringLiteral("must be a text"));
  return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  if (absent(value)) return std::nullopt;
  if (!value.isString()) fail(record, key, QStringLiteral("must be a text"));
  return value.toString();
}

bool requiredFlag(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  if (!value.isBool())
    fail(record, key, absent(value) ? QStringLiteral("is missing") : QStringLiteral("must be true or false"));
  return value.toBool();
}

std::optional<bool> optionalFlag(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  if (absent(value)) return std::nullopt;
  if (!value.isBool()) fail(record, key, QStringLiteral("must be true or false"));
  return value.toBool();
}

qint64 requiredInteger(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  // Without this test a missing key would be reported as "must be a number".
  if (absent(value)) fail(record, key, QStringLiteral("is missing"));
  return truncatedInteger(value, key, record);
}

std::optional<qint64> optionalInteger(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  if (absent(value)) return std::nullopt;
  return truncatedInteger(value, key, record);
}

QDateTime requiredTimestamp(const QJsonObject& json, const QString& key, const QString& record) {
  // Two failures are possible, in this order: TypeError when the key is missing or not a text,
  // then FormatException when the text is no time.
  return Instant::parse(requiredText(json, key, record)).toUtc().toDateTime();
}

QString timestampText(const QDateTime& dateTime) { return Instant::fromDateTime(dateTime).toUtc().toIso8601(); }

QJsonObject requiredObject(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  if (!value.isObject())
    fail(record, key, absent(value) ? QStringLiteral("is missing") : QStringLiteral("must be an object"));
  return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& json, const QString& key, const QString& record) {
  const QJsonValue value = json.value(key);
  if (absent(value)) return std::nullopt;
  if (!value.isObject()) fail(record, key, QStringLiteral("must be an object"));
  return value.toObject();
}

// A default QJsonValue is null, so the key stays in the written object instead of disappearing.
QJsonValue textOrNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }

}  // namespace tovan::auth_json
