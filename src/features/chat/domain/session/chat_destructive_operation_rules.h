#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/json/json_value.h"
#include "core/network/operations/account_operation_intent.h"
#include "core/network/operations/pending_account_operation.h"

// The pure steps of the chat's destructive account operations: the intents they journal, the checks of the
// server's results and the reading of journaled entries at recovery. Every contract failure throws
// AccountOperationContractException.
namespace tovan {

// Trimmed, blank ones dropped, duplicates removed, sorted ascending in code-unit order.
QStringList normalizeChatOperationMessageIds(const QStringList& messageIds);

// Intents over a trimmed conversation id and normalised message ids.
AccountOperationIntent selectedMessagesDeleteIntent(const QString& conversationId, const QStringList& messageIds);
AccountOperationIntent conversationHistoryClearIntent(const QString& conversationId);
AccountOperationIntent conversationDeleteIntent(const QString& conversationId);

// The deleted ids of a succeeded selected delete: the result must name the conversation and list exactly the
// requested ids once each, with a matching "deleted_count".
QSet<QString> readSelectedDeleteResult(const JsonObject& result, const QString& conversationId,
                                       const QStringList& requestedIds);
// The result must name the conversation and carry "cleared": true.
void checkHistoryClearResult(const JsonObject& result, const QString& conversationId);
// The result must name the conversation and carry "deleted": true.
void checkConversationDeleteResult(const JsonObject& result, const QString& conversationId);

// A journaled chat operation as recovery resolves it: the trimmed conversation id and, for a selected delete,
// its normalised message ids.
struct RecoveredChatOperation {
  QString conversationId;
  QStringList messageIds;
};
// Throws for a payload without a usable conversation id or message ids, and for the notification types that
// share the journal.
RecoveredChatOperation readRecoveredChatOperation(const PendingAccountOperation& operation);

}  // namespace tovan
