#pragma once

#include <QString>

#include "core/json/json_value.h"
#include "core/network/operations/account_operation_type.h"

namespace tovan {

// What a caller asks the coordinator to run.
struct AccountOperationIntent {
  AccountOperationType type = AccountOperationType::ConversationDelete;
  // Non-blank de-duplication key chosen by the caller ("conversation_delete:" + the conversation id, ...).
  QString intentKey;
  // Stored with the journal entry for recovery.
  JsonObject payload;
};

}  // namespace tovan
