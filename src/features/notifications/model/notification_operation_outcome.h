#pragma once

#include <QString>
#include <optional>

#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_type.h"

namespace tovan {

enum class NotificationOperationOutcomeStatus { applied, pending, needsCurrentResult, failed, canceled };

// What one run of mark-all-read or delete-all came to.
struct NotificationOperationOutcome {
  NotificationOperationOutcomeStatus status = NotificationOperationOutcomeStatus::pending;
  std::optional<QString> operationId;
  AccountOperationType operationType = AccountOperationType::NotificationsReadAll;
  // Only for an applied delete-all.
  std::optional<qint64> deletedCount;
  // Only for a failed outcome.
  std::optional<ApiException> error;
};

}  // namespace tovan
