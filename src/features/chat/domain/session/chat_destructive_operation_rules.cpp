/*
 * Builds the intents that are journaled for the chat's destructive operations and checks what
 * comes back, with no state of its own. The intent builders write the payload fields that
 * readRecoveredChatOperation reads again, so the field names have to change on both sides at once.
 * Ids are compared exactly after the incoming side is trimmed, so callers pass ids that are
 * trimmed already. The checks report a mismatch only by throwing.
 */
#include "features/chat/domain/session/chat_destructive_operation_rules.h"

#include <QLatin1StringView>
#include <algorithm>

#include "core/network/operations/account_operation_contract_exception.h"

namespace tovan {
namespace {

using Contract = AccountOperationContractException;

JsonArray toJsonArray(const QStringList& texts) {
  JsonArray array;
  array.reserve(texts.size());
  for (const QString& text : texts) array.append(text);
  return array;
}

// The result's "conversation_id", trimmed.
QString resultConversationId(const JsonObject& result) {
  const JsonValue& value = result.value(QLatin1StringView("conversation_id"));
  // A value that is not a string counts as blank, so a wrong type and an empty id end in the same
  // exception.
  const QString id = value.isString() ? value.toString().trimmed() : QString();
  if (id.isEmpty()) throw Contract(QStringLiteral("Operation result is missing conversation_id"));
  return id;
}

}  // namespace

QStringList normalizeChatOperationMessageIds(const QStringList& messageIds) {
  QStringList normalized;
  for (const QString& id : messageIds) {
    const QString trimmed = id.trimmed();
    if (!trimmed.isEmpty()) normalized.append(trimmed);
  }
  // std::unique drops only neighbouring repeats, so the sort must come first: "b", "a", "b"
  // becomes "a", "b".
  std::sort(normalized.begin(), normalized.end());
  normalized.erase(std::unique(normalized.begin(), normalized.end()), normalized.end());
  return normalized;
}

// The order of messageIds goes into the key, so the ids must be normalised first: "b", "a" would
// give another key than "a", "b" for the same deletion. For conversation "c1" the key is
// "selected_messages_delete:c1:a,b".
AccountOperationIntent selectedMessagesDeleteIntent(const QString& conversationId, const QStringList& messageIds) {
  return {.type = AccountOperationType::SelectedMessagesDelete,
          .intentKey = QStringLiteral("selected_messages_delete:") + conversationId + QLatin1Char(':') +
                       messageIds.join(QLatin1Char(',')),
          .payload = JsonObject{{QStringLiteral("conversation_id"), conversationId},
                                {QStringLiteral("message_ids"), toJsonArray(messageIds)}}};
}

AccountOperationIntent conversationHistoryClearIntent(const QString& conversationId) {
  return {.type = AccountOperationType::ConversationHistoryClear,
          .intentKey = QStringLiteral("conversation_history_clear:") + conversationId,
          .payload = JsonObject{{QStringLiteral("conversation_id"), conversationId}}};
}

AccountOperationIntent conversationDeleteIntent(const QString& conversationId) {
  return {.type = AccountOperationType::ConversationDelete,
          .intentKey = QStringLiteral("conversation_delete:") + conversationId,
          .payload = JsonObject{{QStringLiteral("conversation_id"), conversationId}}};
}

QSet<QString> readSelectedDeleteResult(const JsonObject& result, const QString& conversationId,
                                       const QStringList& requestedIds) {
  const QString resultId = resultConversationId(result);
  const JsonValue& ids = result.value(QLatin1StringView("deleted_message_ids"));
  const JsonValue& count = result.value(QLatin1StringView("deleted_count"));
  if (resultId != conversationId || !ids.isArray() || !count.isInteger()) {
    throw Contract(QStringLiteral("Invalid selected message delete result"));
  }
  QSet<QString> deleted;
  for (const JsonValue& item : ids.toArray()) {
    const QString id = item.isString() ? item.toString().trimmed() : QString();
    if (id.isEmpty()) throw Contract(QStringLiteral("Invalid deleted message identity"));
    deleted.insert(id);
  }
  const QSet<QString> requested(requestedIds.cbegin(), requestedIds.cend());
  // Each test catches something the others let through. For a request of "a", the answer "a", "a"
  // with count 2 yields the right set and a count that fits the array, and only the set being
  // smaller than the array gives the repeat away.
  if (count.toInteger() != ids.toArray().size() || deleted.size() != ids.toArray().size() || deleted != requested) {
    throw Contract(QStringLiteral("Deleted message result does not match the pending intent"));
  }
  return deleted;
}

void checkHistoryClearResult(const JsonObject& result, const QString& conversationId) {
  const QString resultId = resultConversationId(result);
  if (resultId != conversationId || !result.value(QLatin1StringView("cleared")).isTrue()) {
    throw Contract(QStringLiteral("Invalid conversation history clear result"));
  }
}

void checkConversationDeleteResult(const JsonObject& result, const QString& conversationId) {
  const QString resultId = resultConversationId(result);
  if (resultId != conversationId || !result.value(QLatin1StringView("deleted")).isTrue()) {
    throw Contract(QStringLiteral("Invalid conversation delete result"));
  }
}

// The conversation id is checked before the type, so an entry without one fails with that message
// whatever its type.
RecoveredChatOperation readRecoveredChatOperation(const PendingAccountOperation& operation) {
  const JsonValue& idValue = operation.payload.value(QLatin1StringView("conversation_id"));
  const QString conversationId = idValue.isString() ? idValue.toString().trimmed() : QString();
  if (conversationId.isEmpty()) throw Contract(QStringLiteral("Pending Chat operation is missing conversation_id"));
  // Only a selected delete goes on past the switch, so a type added to the enum needs its own case
  // here or its payload would be read for message ids.
  switch (operation.type) {
    case AccountOperationType::ConversationDelete:
    case AccountOperationType::ConversationHistoryClear: return {.conversationId = conversationId, .messageIds = {}};
    case AccountOperationType::SelectedMessagesDelete: break;
    case AccountOperationType::NotificationsReadAll:
    case AccountOperationType::NotificationsDeleteAll:
      throw Contract(QStringLiteral("Non-Chat operation found in Chat recovery store"));
  }
  const JsonValue& ids = operation.payload.value(QLatin1StringView("message_ids"));
  if (!ids.isArray()) throw Contract(QStringLiteral("Pending selected delete is missing message_ids"));
  QStringList messageIds;
  for (const JsonValue& item : ids.toArray()) {
    // One bad id rejects the whole entry. Normalising alone would drop it in silence, and "a", ""
    // would be recovered as a deletion of "a" only.
    if (!item.isString() || item.toString().trimmed().isEmpty()) {
      throw Contract(QStringLiteral("Pending selected delete contains invalid message ID"));
    }
    messageIds.append(item.toString());
  }
  messageIds = normalizeChatOperationMessageIds(messageIds);
  // Blank ids have thrown by now, so the list is empty here just when the journaled array itself
  // was empty.
  if (messageIds.isEmpty()) throw Contract(QStringLiteral("Pending selected delete has no message IDs"));
  return {.conversationId = conversationId, .messageIds = messageIds};
}

}  // namespace tovan
