/*
 * Converts the invitation records between JSON and structs. Reading goes through small typed
 * helpers that throw a FormatException naming the record and key, so the first bad field ends the
 * whole read and no half-filled struct is returned. Only types are checked here; whether the
 * counts make sense together is left to the caller.
 */
#include "features/invitations/data/models/invitation_models.h"

#include <cmath>
#include <limits>

#include "core/errors/format_exception.h"

namespace tovan {
namespace {

// Builds messages such as "InvitationSummaryDto.code must be a text". Being noreturn, it lets the
// helpers end in a call to it without returning a value.
[[noreturn]] void refuse(const QString& record, const QString& key, const QString& expected) {
  throw FormatException(record + QStringLiteral(".") + key + QStringLiteral(" must be ") + expected);
}

// Returns a reference into json, so the argument must outlive its use.
const JsonObject& objectOf(const JsonValue& json, const QString& record) {
  if (!json.isObject()) throw FormatException(record + QStringLiteral(" must be a JSON object"));
  return json.toObject();
}

QString requiredText(const JsonObject& json, const QString& key, const QString& record) {
  const JsonValue& value = json.value(QStringView(key));
  if (!value.isString()) refuse(record, key, QStringLiteral("a text"));
  return value.toString();
}

// Absence gives nullopt, but a present value of the wrong type still throws. An empty text stays a
// present, empty value.
std::optional<QString> optionalText(const JsonObject& json, const QString& key, const QString& record) {
  const JsonValue& value = json.value(QStringView(key));
  if (value.isAbsent()) return std::nullopt;
  if (!value.isString()) refuse(record, key, QStringLiteral("a text"));
  return value.toString();
}

bool requiredFlag(const JsonObject& json, const QString& key, const QString& record) {
  const JsonValue& value = json.value(QStringView(key));
  if (!value.isBool()) refuse(record, key, QStringLiteral("a flag"));
  return value.toBool();
}

// Any number, read as an integer (a real is truncated towards zero).
qint64 requiredInteger(const JsonObject& json, const QString& key, const QString& record) {
  const JsonValue& value = json.value(QStringView(key));
  if (value.isInteger()) return value.toInteger();
  if (value.isReal()) {
    const double real = value.toReal();
    // The finite check keeps out NaN and infinity, and the bound keeps the cast within range;
    // below it a double still holds whole numbers exactly. So 2.9 gives 2 and -2.9 gives -2, while
    // 1e16 is refused.
    if (std::isfinite(real) && std::fabs(real) < 9.0e15) return static_cast<qint64>(std::trunc(real));
  }
  refuse(record, key, QStringLiteral("a number"));
}

}  // namespace

// A record with 9 used of 3 passes here, since no field is compared with another.
InvitationSummaryDto InvitationSummaryDto::fromJson(const JsonValue& json) {
  const QString record = QStringLiteral("InvitationSummaryDto");
  const JsonObject& object = objectOf(json, record);
  InvitationSummaryDto dto;
  dto.code = requiredText(object, QStringLiteral("code"), record);
  dto.exhausted = requiredFlag(object, QStringLiteral("exhausted"), record);
  dto.totalCount = requiredInteger(object, QStringLiteral("total_count"), record);
  dto.usedCount = requiredInteger(object, QStringLiteral("used_count"), record);
  return dto;
}

// Writes the same keys that fromJson reads, so the two must be changed together.
JsonObject InvitationSummaryDto::toJson() const {
  return JsonObject{{QStringLiteral("code"), code},
                    {QStringLiteral("exhausted"), exhausted},
                    {QStringLiteral("total_count"), totalCount},
                    {QStringLiteral("used_count"), usedCount}};
}

InvitationEnvelope InvitationEnvelope::fromJson(const JsonValue& json) {
  const QString record = QStringLiteral("InvitationEnvelope");
  const JsonObject& object = objectOf(json, record);
  InvitationEnvelope envelope;
  envelope.code = requiredInteger(object, QStringLiteral("code"), record);
  const JsonValue& data = object.value(QLatin1StringView("data"));
  // Data that is present is read strictly whatever the code is, so a malformed record throws even
  // when the envelope reports a failure.
  if (!data.isAbsent()) envelope.data = InvitationSummaryDto::fromJson(data);
  envelope.message = optionalText(object, QStringLiteral("message"), record);
  envelope.requestId = optionalText(object, QStringLiteral("request_id"), record);
  return envelope;
}

// Missing optional parts are written as null instead of being left out, so the object keeps the
// same four keys.
JsonObject InvitationEnvelope::toJson() const {
  const auto textOrNull = [](const std::optional<QString>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
  };
  return JsonObject{{QStringLiteral("code"), code},
                    {QStringLiteral("data"), data ? JsonValue(data->toJson()) : JsonValue(nullptr)},
                    {QStringLiteral("message"), textOrNull(message)},
                    {QStringLiteral("request_id"), textOrNull(requestId)}};
}

}  // namespace tovan
