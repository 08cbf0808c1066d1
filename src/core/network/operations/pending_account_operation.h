#pragma once

#include <QString>

#include "core/json/json_value.h"
#include "core/network/operations/account_operation_type.h"
#include "core/time/instant.h"

namespace tovan {

// One journaled account operation: started, no final outcome yet.
struct PendingAccountOperation {
  QString operationId;
  AccountOperationType type = AccountOperationType::ConversationDelete;
  QString intentKey;
  JsonObject payload;
  // UTC.
  Instant createdAt;

  // {"operation_id", "operation_type", "intent_key", "payload", "created_at"}, in this order; the payload
  // deep-copied (FormatException "Unsupported JSON value" for one that is not plain JSON), the time in UTC.
  JsonObject toJson() const;
  // Strict; throws FormatException with the journal's texts. Texts are kept untrimmed.
  static PendingAccountOperation fromJson(const JsonObject& json);

  friend bool operator==(const PendingAccountOperation&, const PendingAccountOperation&) = default;
};

}  // namespace tovan
