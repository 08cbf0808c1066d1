#pragma once

#include <QString>

namespace tovan {

// The account-wide mutations that run as server operations with an idempotency key.
enum class AccountOperationType {
  ConversationDelete,
  ConversationHistoryClear,
  SelectedMessagesDelete,
  NotificationsReadAll,
  NotificationsDeleteAll,
};

// "conversation_delete", "conversation_history_clear", "selected_messages_delete", "notifications_read_all",
// "notifications_delete_all".
QString accountOperationTypeWireValue(AccountOperationType type);
// The type of the exact wire text; throws FormatException "Unsupported operation_type: " + text.
AccountOperationType accountOperationTypeFromWireValue(const QString& text);

// The server's status of an operation; the wire value is the name.
enum class AccountOperationStatus { Processing, Succeeded, Failed, Unknown };

QString accountOperationStatusWireValue(AccountOperationStatus status);
// Throws FormatException "Unsupported operation status: " + text.
AccountOperationStatus accountOperationStatusFromWireValue(const QString& text);

}  // namespace tovan
