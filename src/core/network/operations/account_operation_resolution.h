#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/network/operations/account_operation_envelope.h"
#include "core/network/operations/account_operation_type.h"

namespace tovan {

enum class AccountOperationResolutionStatus {
  // The server applied it; result attached; journaled until acknowledged.
  Succeeded,
  // The server refused it; error attached; already removed from the journal.
  Failed,
  // No final answer yet; journaled for a later resume.
  Pending,
  // The server no longer knows the outcome; the caller reads the current state; journaled until acknowledged.
  NeedsCurrentResult,
  // The coordinator was disposed or its authority invalidated during the run.
  Canceled,
};

// The outcome of one run for its caller.
struct AccountOperationResolution {
  AccountOperationResolutionStatus status = AccountOperationResolutionStatus::Pending;
  // Empty when the run was cancelled before a journal entry existed.
  QString operationId;
  AccountOperationType type = AccountOperationType::ConversationDelete;
  std::optional<JsonObject> result;
  std::optional<AccountOperationError> error;

  friend bool operator==(const AccountOperationResolution&, const AccountOperationResolution&) = default;
};

}  // namespace tovan
