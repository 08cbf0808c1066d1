/*
 * Parses the server's answer about an operation into typed values and rejects each shape that
 * breaks the rules with a FormatException. The envelope parser checks code and message, then
 * passes data to the status view parser, which checks the fields common to all states and picks
 * one parser per status. Each of those receives the partly filled view by value, checks which
 * fields must be null or set, and returns it completed. The coordinator lets these exceptions
 * through to its caller, so a malformed answer never turns into a pending outcome.
 */
#include "core/network/operations/account_operation_envelope.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "core/network/operations/account_operation_json.h"
#include "core/time/instant.h"

namespace tovan {
namespace {

[[noreturn]] void fail(const QString& message) { throw FormatException(message); }

// Tests presence only; whether a value may be null or must have a certain type is left to the
// later checks.
void requireKeys(const JsonObject& json, std::initializer_list<QLatin1StringView> keys) {
  for (const QLatin1StringView key : keys) {
    if (!json.contains(key)) fail(QStringLiteral("Missing operation field: ") + key);
  }
}

// A date must be an ISO-8601 text; it is only validated.
void requireDate(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (!value.isString() || !Instant::tryParse(value.toString())) fail(QStringLiteral("Invalid operation date: ") + key);
}

// Used after requireKeys, so a field the server left out has already been reported as missing.
bool allNull(const JsonObject& json, std::initializer_list<QLatin1StringView> keys) {
  for (const QLatin1StringView key : keys) {
    if (!json.value(key).isNull()) return false;
  }
  return true;
}

// An operation still running has a creation date and nothing else: a completion or expiry date, a
// result or an error makes the answer invalid.
AccountOperationStatusView parseProcessing(const JsonObject& json, AccountOperationStatusView view) {
  if (!allNull(json, {QLatin1StringView("result"), QLatin1StringView("error"), QLatin1StringView("completed_at"),
                      QLatin1StringView("expires_at")}) ||
      !json.value(QLatin1StringView("created_at")).isString()) {
    fail(QStringLiteral("Invalid processing operation fields"));
  }
  view.type = accountOperationTypeFromWireValue(json.value(QLatin1StringView("operation_type")).toString());
  requireDate(json, QLatin1StringView("created_at"));
  return view;
}

// The result must be an object, though an empty one passes, and the error must be null. All three
// dates are required here, unlike for a processing operation.
AccountOperationStatusView parseSucceeded(const JsonObject& json, AccountOperationStatusView view) {
  const JsonValue& result = json.value(QLatin1StringView("result"));
  if (!result.isObject() || !json.value(QLatin1StringView("error")).isNull()) {
    fail(QStringLiteral("Invalid succeeded operation fields"));
  }
  view.type = accountOperationTypeFromWireValue(json.value(QLatin1StringView("operation_type")).toString());
  requireDate(json, QLatin1StringView("created_at"));
  requireDate(json, QLatin1StringView("completed_at"));
  requireDate(json, QLatin1StringView("expires_at"));
  // The clone also checks the content: a nested non-finite number or undefined value fails the
  // whole answer.
  view.result = cloneAccountOperationJsonMap(result.toObject());
  return view;
}

// The reverse of a success: the result must be null and the error an object with an integer code
// and a text message. Other keys inside the error are ignored.
AccountOperationStatusView parseFailed(const JsonObject& json, AccountOperationStatusView view) {
  const JsonValue& error = json.value(QLatin1StringView("error"));
  if (!json.value(QLatin1StringView("result")).isNull() || !error.isObject()) {
    fail(QStringLiteral("Invalid failed operation fields"));
  }
  const JsonObject& errorJson = error.toObject();
  for (const QLatin1StringView key : {QLatin1StringView("code"), QLatin1StringView("message")}) {
    if (!errorJson.contains(key)) fail(QStringLiteral("Missing operation field: ") + key);
  }
  const JsonValue& code = errorJson.value(QLatin1StringView("code"));
  const JsonValue& message = errorJson.value(QLatin1StringView("message"));
  // A code of 409 passes while the text "409" fails, as does a null message.
  if (!code.isInteger() || !message.isString()) fail(QStringLiteral("Invalid operation error"));
  view.type = accountOperationTypeFromWireValue(json.value(QLatin1StringView("operation_type")).toString());
  requireDate(json, QLatin1StringView("created_at"));
  requireDate(json, QLatin1StringView("completed_at"));
  requireDate(json, QLatin1StringView("expires_at"));
  view.error = AccountOperationError{code.toInteger(), message.toString()};
  return view;
}

// The type must be an empty text and the other fields null. The view's type stays unset, which is
// why the coordinator's validate skips the type comparison for this status.
AccountOperationStatusView parseUnknown(const JsonObject& json, AccountOperationStatusView view) {
  if (!json.value(QLatin1StringView("operation_type")).toString().isEmpty() ||
      !allNull(json, {QLatin1StringView("result"), QLatin1StringView("error"), QLatin1StringView("created_at"),
                      QLatin1StringView("completed_at"), QLatin1StringView("expires_at")})) {
    fail(QStringLiteral("Invalid unknown operation fields"));
  }
  return view;
}

}  // namespace

AccountOperationStatusView AccountOperationStatusView::fromJson(const JsonObject& json) {
  requireKeys(json,
              {QLatin1StringView("operation_id"), QLatin1StringView("operation_type"), QLatin1StringView("status"),
               QLatin1StringView("result"), QLatin1StringView("error"), QLatin1StringView("created_at"),
               QLatin1StringView("completed_at"), QLatin1StringView("expires_at")});
  const JsonValue& id = json.value(QLatin1StringView("operation_id"));
  // Trimming serves only the blank test; the id is stored unchanged. An id of " a1 " is accepted
  // here with its spaces and then fails the coordinator's exact comparison with "a1".
  if (!id.isString() || id.toString().trimmed().isEmpty()) {
    fail(QStringLiteral("Invalid operation field: operation_id"));
  }
  // The type must be a text for every status, so an unknown operation sends an empty text and not
  // null.
  if (!json.value(QLatin1StringView("operation_type")).isString() ||
      !json.value(QLatin1StringView("status")).isString()) {
    fail(QStringLiteral("Invalid operation identity or status"));
  }
  AccountOperationStatusView view;
  view.operationId = id.toString();
  view.status = accountOperationStatusFromWireValue(json.value(QLatin1StringView("status")).toString());
  switch (view.status) {
    case AccountOperationStatus::Processing: return parseProcessing(json, std::move(view));
    case AccountOperationStatus::Succeeded: return parseSucceeded(json, std::move(view));
    case AccountOperationStatus::Failed: return parseFailed(json, std::move(view));
    case AccountOperationStatus::Unknown: return parseUnknown(json, std::move(view));
  }
  return view;
}

// The code is stored without being interpreted; the coordinator decides what a non-zero one means.
AccountOperationEnvelope AccountOperationEnvelope::fromJson(const JsonObject& json) {
  requireKeys(json, {QLatin1StringView("code"), QLatin1StringView("message")});
  const JsonValue& code = json.value(QLatin1StringView("code"));
  const JsonValue& message = json.value(QLatin1StringView("message"));
  if (!code.isInteger() || !message.isString()) fail(QStringLiteral("Invalid operation envelope"));
  AccountOperationEnvelope envelope;
  envelope.code = code.toInteger();
  envelope.message = message.toString();
  const JsonValue& data = json.value(QLatin1StringView("data"));
  // Accepted for any code, leaving data empty; the coordinator rejects that when the code is 0.
  if (data.isAbsent()) return envelope;
  if (!data.isObject()) fail(QStringLiteral("Invalid operation envelope data"));
  // A malformed status view fails the whole envelope, even when its code is non-zero.
  envelope.data = AccountOperationStatusView::fromJson(data.toObject());
  return envelope;
}

}  // namespace tovan
