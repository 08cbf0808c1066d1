/*
 * Converts a journaled operation to and from its JSON object. Reading checks the fields one after
 * another and throws FormatException at the first that does not hold, so a caller gets a complete
 * record or none. The preference-backed store passes a record through both directions before
 * saving it, which makes the reader's checks the rule for what may be written.
 */
#include "core/network/operations/pending_account_operation.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "core/network/operations/account_operation_json.h"

namespace tovan {
namespace {

QString requiredText(const JsonObject& json, QLatin1StringView key) {
  if (!json.contains(key)) throw FormatException(QStringLiteral("Missing operation field: ") + key);
  const JsonValue& value = json.value(key);
  if (!value.isString() || value.toString().trimmed().isEmpty()) {
    throw FormatException(QStringLiteral("Invalid operation field: ") + key);
  }
  return value.toString();
}

}  // namespace

JsonObject PendingAccountOperation::toJson() const {
  return {
      {QStringLiteral("operation_id"), operationId},
      {QStringLiteral("operation_type"), accountOperationTypeWireValue(type)},
      {QStringLiteral("intent_key"), intentKey},
      {QStringLiteral("payload"), cloneAccountOperationJsonMap(payload)},
      {QStringLiteral("created_at"), createdAt.toUtc().toIso8601()},
  };
}

PendingAccountOperation PendingAccountOperation::fromJson(const JsonObject& json) {
  PendingAccountOperation operation;
  operation.operationId = requiredText(json, QLatin1StringView("operation_id"));
  const QString type = requiredText(json, QLatin1StringView("operation_type"));
  operation.intentKey = requiredText(json, QLatin1StringView("intent_key"));
  const JsonValue& payload = json.value(QLatin1StringView("payload"));
  if (!payload.isObject()) throw FormatException(QStringLiteral("Invalid pending operation payload"));
  // The type text is looked up only after the intent key and payload have passed, so a record with
  // an unknown type and a blank intent key reports the intent key.
  operation.type = accountOperationTypeFromWireValue(type);
  operation.payload = cloneAccountOperationJsonMap(payload.toObject());
  const JsonValue& createdAt = json.value(QLatin1StringView("created_at"));
  // Parsing is tried only on a JSON string; a number becomes nullopt and ends in the same error as
  // an unreadable date.
  const auto instant = createdAt.isString() ? Instant::tryParse(createdAt.toString()) : std::nullopt;
  if (!instant) throw FormatException(QStringLiteral("Invalid operation date: created_at"));
  operation.createdAt = instant->toUtc();
  return operation;
}

}  // namespace tovan
