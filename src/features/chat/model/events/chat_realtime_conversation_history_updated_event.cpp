/*
 * Reads the event that reports removed conversation history, either cleared as a whole or by
 * selected messages. The operation is read first because it decides which form message_ids must
 * have; the ids, versions and sequence limits follow. Any invalid part ends the read with an
 * exception, so no partly filled event is returned.
 */
#include "features/chat/model/events/chat_realtime_conversation_history_updated_event.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_account_view_json.h"

namespace tovan {

using namespace chat_account_view_json;

namespace {

constexpr QLatin1StringView kMessageIds("message_ids");

// Matching is exact, so "Cleared" is rejected. An unknown operation throws instead of falling
// back, since a wrong guess could drop the wrong messages.
ConversationHistoryOperation operationFromText(const QString& text) {
  if (text == QLatin1StringView("cleared")) return ConversationHistoryOperation::cleared;
  if (text == QLatin1StringView("selected_deleted")) return ConversationHistoryOperation::selectedDeleted;
  throw FormatException(QStringLiteral("Invalid conversation history operation"));
}

// Keeps the order and any duplicates. An empty array passes and gives an empty list.
QStringList messageIdsFrom(const JsonValue& value) {
  if (!value.isArray()) throwInvalid(kMessageIds);
  QStringList ids;
  ids.reserve(value.toArray().size());
  for (const JsonValue& item : value.toArray()) {
    // A non-string item is mapped to an empty text, so it fails the same check as a blank one; "
    // m1 " is stored as "m1".
    const QString id = item.isString() ? item.toString().trimmed() : QString();
    if (id.isEmpty()) throwInvalid(kMessageIds);
    ids.append(id);
  }
  return ids;
}

}  // namespace

ChatRealtimeConversationHistoryUpdatedEvent ChatRealtimeConversationHistoryUpdatedEvent::fromJson(
    const JsonObject& json) {
  ChatRealtimeConversationHistoryUpdatedEvent event;
  event.operation = operationFromText(requiredText(json, QLatin1StringView("operation")));
  // Demands the key before its value is read, so that a missing key is not taken for the explicit
  // null that "cleared" needs.
  requireKey(json, kMessageIds);
  const JsonValue& ids = json.value(kMessageIds);
  if (event.operation == ConversationHistoryOperation::cleared) {
    // A clear covers the whole history, so a list of ids beside it would be contradictory; even an
    // empty array is refused. For "cleared", messageIds stays empty.
    if (!ids.isNull()) throw FormatException(QStringLiteral("Invalid history operation message_ids"));
  } else {
    event.messageIds = messageIdsFrom(ids);
  }
  event.userId = requiredText(json, QLatin1StringView("user_id"));
  event.conversationId = requiredText(json, QLatin1StringView("conversation_id"));
  event.viewVersion = requiredCount(json, QLatin1StringView("view_version"));
  event.visibilityGeneration = requiredCount(json, QLatin1StringView("visibility_generation"));
  event.clearThroughSeq = requiredCount(json, QLatin1StringView("clear_through_seq"));
  event.syncVersion = requiredCount(json, QLatin1StringView("sync_version"));
  return event;
}

}  // namespace tovan
