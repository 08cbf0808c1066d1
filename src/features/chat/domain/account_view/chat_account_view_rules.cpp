#include "features/chat/domain/account_view/chat_account_view_rules.h"

#include <QLatin1StringView>

#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/model/chat_wire_words.h"
#include "features/chat/model/events/chat_realtime_conversation_unread_updated_event.h"

namespace tovan {
namespace {

bool pendingMessageIdsMatch(const JsonValue& payloadIds, const QSet<QString>& messageIds) {
  if (!payloadIds.isArray() || payloadIds.toArray().size() != messageIds.size()) return false;
  QSet<QString> seen;
  for (const JsonValue& item : payloadIds.toArray()) {
    if (!item.isString() || seen.contains(item.toString())) return false;
    seen.insert(item.toString());
  }
  return seen == messageIds;
}

}  // namespace

std::optional<DmConversationSummary> applyAuthoritativeUnreadCount(const DmConversationSummary& summary,
                                                                   qint64 effectiveUnreadCount,
                                                                   std::optional<qint64> unreadMentionCount) {
  const bool mentioned = unreadMentionCount ? *unreadMentionCount > 0 : summary.isMentionedMe();
  if (effectiveUnreadCount == summary.unreadCount() && mentioned == summary.isMentionedMe()) return std::nullopt;
  return summary.copyWith({.isMentionedMe = mentioned, .unreadCount = effectiveUnreadCount});
}

std::optional<DmConversationSummary> applyAuthoritativeReadReceipt(const DmConversationSummary& summary,
                                                                   const ChatReadReceiptData& receipt) {
  const bool mentioned = receipt.unreadMentionCount > 0;
  if (receipt.unreadCount == summary.unreadCount() && mentioned == summary.isMentionedMe()) return std::nullopt;
  return summary.copyWith({.isMentionedMe = mentioned, .unreadCount = receipt.unreadCount});
}

std::optional<ChatReadReceiptData> readReceiptFromUnreadEvent(const ChatRealtimeConversationUnreadUpdatedEvent& event) {
  if (event.reason != ConversationUnreadReason::markRead || !event.unreadMentionCount || !event.stateVersion) {
    return std::nullopt;
  }
  return ChatReadReceiptData{.conversationId = event.conversationId,
                             .readThroughMessageId = event.readThroughMessageId,
                             .firstUnreadMessageId = event.firstUnreadMessageId,
                             .unreadCount = event.unreadCount,
                             .unreadMentionCount = *event.unreadMentionCount,
                             .stateVersion = *event.stateVersion};
}

QSet<QString> messageIdsClearedThrough(const QList<DmMessage>& messages, qint64 clearThroughSeq) {
  QSet<QString> ids;
  for (const DmMessage& message : messages) {
    if (!message.messageId() || !message.conversationSeq() || *message.conversationSeq() > clearThroughSeq) continue;
    if (message.status() == chat_wire::kSending || isAgentProcessEventMessage(message)) continue;
    ids.insert(*message.messageId());
  }
  return ids;
}

bool pendingOperationMatches(const JsonObject& payload, const QString& conversationId,
                             const std::optional<QSet<QString>>& messageIds) {
  const JsonValue& id = payload.value(QLatin1StringView("conversation_id"));
  if (!id.isString() || id.toString() != conversationId) return false;
  return !messageIds || pendingMessageIdsMatch(payload.value(QLatin1StringView("message_ids")), *messageIds);
}

}  // namespace tovan
