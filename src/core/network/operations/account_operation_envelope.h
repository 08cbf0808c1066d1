#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/network/operations/account_operation_type.h"

namespace tovan {

// Why the server refused an operation.
struct AccountOperationError {
  qint64 code = 0;
  QString message;

  friend bool operator==(const AccountOperationError&, const AccountOperationError&) = default;
};

// The state of one operation as the server reports it. The wire form's three dates are validated, not kept.
struct AccountOperationStatusView {
  QString operationId;
  // None when the status is unknown.
  std::optional<AccountOperationType> type;
  AccountOperationStatus status = AccountOperationStatus::Processing;
  // Only when succeeded.
  std::optional<JsonObject> result;
  // Only when failed.
  std::optional<AccountOperationError> error;

  // Every key of "operation_id", "operation_type", "status", "result", "error", "created_at", "completed_at",
  // "expires_at" must be present; the shape per status is checked strictly. Throws FormatException.
  static AccountOperationStatusView fromJson(const JsonObject& json);

  friend bool operator==(const AccountOperationStatusView&, const AccountOperationStatusView&) = default;
};

// The answer to an operation's mutation or status read: {"code", "message", "data"}.
struct AccountOperationEnvelope {
  qint64 code = 0;
  QString message;
  std::optional<AccountOperationStatusView> data;

  // "code" an integer and "message" a text, both required; "data" absent, null or a status view. Throws
  // FormatException.
  static AccountOperationEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const AccountOperationEnvelope&, const AccountOperationEnvelope&) = default;
};

}  // namespace tovan
