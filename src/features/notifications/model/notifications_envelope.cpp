/*
 * Turns the server's notification answers into typed values and back into JSON. A list answer is
 * checked from the outside in: first code and message, then the page's shape, then its numbers,
 * and its items are converted last. That order decides which error a caller sees when several
 * things are wrong at once. Answers without data take a shorter path that accepts real numbers as
 * the code and reports problems as TypeError.
 */
#include "features/notifications/model/notifications_envelope.h"

#include <cmath>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"

namespace tovan {
namespace {

// The integer under the key when it is one and at least the minimum; FormatException naming the key otherwise.
qint64 boundedInteger(const JsonObject& json, QLatin1StringView key, qint64 minimum) {
  const JsonValue& value = json.value(key);
  // The kind is tested before the value is converted. With the minimum 1, a "limit" of 0 or of
  // "20" as a text both throw "Invalid notifications field: limit".
  if (!value.isInteger() || value.toInteger() < minimum) {
    throw FormatException(QStringLiteral("Invalid notifications field: ") + QString(key));
  }
  return value.toInteger();
}

}  // namespace

NotificationsEnvelope NotificationsEnvelope::failed(qint64 code, QString message) {
  NotificationsEnvelope envelope;
  envelope.code = code;
  envelope.message = std::move(message);
  return envelope;
}

NotificationsEnvelope NotificationsEnvelope::fromJson(const JsonObject& json) {
  const JsonValue& code = json.value(QLatin1StringView("code"));
  const JsonValue& message = json.value(QLatin1StringView("message"));
  if (!code.isInteger() || !message.isString()) {
    throw FormatException(QStringLiteral("Invalid notifications envelope"));
  }
  if (code.toInteger() != 0) return failed(code.toInteger(), message.toString());

  const JsonValue& data = json.value(QLatin1StringView("data"));
  if (!data.isObject()) throw FormatException(QStringLiteral("Notifications data must be an object"));
  const JsonObject& page = data.toObject();
  const JsonValue& items = page.value(QLatin1StringView("items"));
  const JsonValue& readThrough = page.value(QLatin1StringView("read_through"));
  // Trimming serves only this test: a token of blanks is refused, but a usable one is stored below
  // exactly as received, because it is opaque and goes back to the server unchanged.
  if (!items.isArray() || !readThrough.isString() || readThrough.toString().trimmed().isEmpty()) {
    throw FormatException(QStringLiteral("Invalid notifications page"));
  }
  // A separate pass before any conversion, so an item that is not an object gives FormatException
  // even when an earlier item would have failed with TypeError.
  for (const JsonValue& item : items.toArray()) {
    if (!item.isObject()) throw FormatException(QStringLiteral("Invalid notification item"));
  }

  NotificationsEnvelope envelope;
  envelope.code = 0;
  envelope.message = message.toString();
  // Page and limit count from 1, the totals, the unread count and the version from 0. The first
  // field out of range in this order is the one named in the exception.
  envelope.page = boundedInteger(page, QLatin1StringView("page"), 1);
  envelope.limit = boundedInteger(page, QLatin1StringView("limit"), 1);
  envelope.total = boundedInteger(page, QLatin1StringView("total"), 0);
  envelope.totalPages = boundedInteger(page, QLatin1StringView("total_pages"), 0);
  envelope.unreadCount = boundedInteger(page, QLatin1StringView("unread_count"), 0);
  envelope.viewVersion = boundedInteger(page, QLatin1StringView("view_version"), 0);
  envelope.items.reserve(items.toArray().size());
  for (const JsonValue& item : items.toArray()) envelope.items.append(NotificationDto::fromJson(item.toObject()));
  envelope.readThrough = readThrough.toString();
  return envelope;
}

// A failed envelope is written with a "data" page of default values too; reading it back stops at
// the non-zero code and ignores that page.
JsonObject NotificationsEnvelope::toJson() const {
  JsonArray itemList;
  itemList.reserve(items.size());
  for (const NotificationDto& item : items) itemList.append(item.toJson());
  JsonObject page{
      {QStringLiteral("items"), itemList}, {QStringLiteral("page"), this->page}, {QStringLiteral("limit"), limit}};
  // An unset total is left out altogether rather than written as null.
  if (total) page.insert(QStringLiteral("total"), *total);
  if (totalPages) page.insert(QStringLiteral("total_pages"), *totalPages);
  page.insert(QStringLiteral("unread_count"), unreadCount);
  page.insert(QStringLiteral("view_version"), viewVersion);
  page.insert(QStringLiteral("read_through"), readThrough);
  return JsonObject{
      {QStringLiteral("code"), code}, {QStringLiteral("data"), page}, {QStringLiteral("message"), message}};
}

NotificationsBasicResponse NotificationsBasicResponse::fromJson(const JsonObject& json) {
  const JsonValue& code = json.value(QLatin1StringView("code"));
  const JsonValue& message = json.value(QLatin1StringView("message"));
  if (!code.isNumber()) throw TypeError(QStringLiteral("BasicResponse.code must be a number"));
  if (!message.isString()) throw TypeError(QStringLiteral("BasicResponse.message must be a text"));
  // Checked before the cast below, since converting a double outside the range of qint64 is
  // undefined. The bound lies just under 2^63, about 9.22e18, and the negated comparison also
  // refuses NaN, for which a plain ">=" would be false.
  if (code.isReal() && !(std::abs(code.toReal()) < 9.2e18)) {
    throw TypeError(QStringLiteral("BasicResponse.code must be an integer"));
  }
  // Drops the fraction towards zero: 200.9 becomes 200 and -1.5 becomes -1.
  const qint64 value = code.isInteger() ? code.toInteger() : static_cast<qint64>(std::trunc(code.toReal()));
  return NotificationsBasicResponse{value, message.toString()};
}

JsonObject NotificationsBasicResponse::toJson() const {
  return JsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

}  // namespace tovan
