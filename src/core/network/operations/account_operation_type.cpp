/*
 * Translates operation types and statuses to and from their wire texts through two constant
 * tables, one per enum. Both directions scan the same table, so a row added there serves writing
 * and reading alike. An enum value without a row comes out as a null QString, while a text without
 * a row throws FormatException.
 */
#include "core/network/operations/account_operation_type.h"

#include <array>
#include <utility>

#include "core/errors/format_exception.h"

namespace tovan {
namespace {

// A new enumerator needs a row here and a larger array size. The compiler does not report a
// missing row; the value would then be written as an empty text, which the journal reader rejects.
constexpr std::array<std::pair<AccountOperationType, QLatin1StringView>, 5> kTypes{{
    {AccountOperationType::ConversationDelete, QLatin1StringView("conversation_delete")},
    {AccountOperationType::ConversationHistoryClear, QLatin1StringView("conversation_history_clear")},
    {AccountOperationType::SelectedMessagesDelete, QLatin1StringView("selected_messages_delete")},
    {AccountOperationType::NotificationsReadAll, QLatin1StringView("notifications_read_all")},
    {AccountOperationType::NotificationsDeleteAll, QLatin1StringView("notifications_delete_all")},
}};

constexpr std::array<std::pair<AccountOperationStatus, QLatin1StringView>, 4> kStatuses{{
    {AccountOperationStatus::Processing, QLatin1StringView("processing")},
    {AccountOperationStatus::Succeeded, QLatin1StringView("succeeded")},
    {AccountOperationStatus::Failed, QLatin1StringView("failed")},
    {AccountOperationStatus::Unknown, QLatin1StringView("unknown")},
}};

}  // namespace

QString accountOperationTypeWireValue(AccountOperationType type) {
  for (const auto& [value, wire] : kTypes) {
    if (value == type) return QString(wire);
  }
  return {};
}

AccountOperationType accountOperationTypeFromWireValue(const QString& text) {
  for (const auto& [value, wire] : kTypes) {
    if (text == wire) return value;
  }
  throw FormatException(QStringLiteral("Unsupported operation_type: ") + text);
}

QString accountOperationStatusWireValue(AccountOperationStatus status) {
  for (const auto& [value, wire] : kStatuses) {
    if (value == status) return QString(wire);
  }
  return {};
}

AccountOperationStatus accountOperationStatusFromWireValue(const QString& text) {
  for (const auto& [value, wire] : kStatuses) {
    // The comparison is exact and case-sensitive: "Failed" or "failed " matches no row and reaches
    // the throw.
    if (text == wire) return value;
  }
  throw FormatException(QStringLiteral("Unsupported operation status: ") + text);
}

}  // namespace tovan
