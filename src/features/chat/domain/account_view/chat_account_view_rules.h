#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_read_receipt_data.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/dm_message.h"

// How account-view events change the chat state: the pure steps of applying unread counts, read receipts and
// history clears, and matching an event to the pending account operation it confirms.
namespace tovan {

struct ChatRealtimeConversationUnreadUpdatedEvent;

// The summary with an authoritative unread count, or none when neither the count nor the mention flag changes.
// effectiveUnreadCount is the event's count after the store's local agent-unread adjustment; the mention flag
// follows the event's mention count when it has one, else it stays.
std::optional<DmConversationSummary> applyAuthoritativeUnreadCount(const DmConversationSummary& summary,
                                                                   qint64 effectiveUnreadCount,
                                                                   std::optional<qint64> unreadMentionCount);

// The summary with the receipt's unread count (unadjusted) and mention flag, or none when it already shows
// both. A changed summary also ends the conversation's local agent-unread mark.
std::optional<DmConversationSummary> applyAuthoritativeReadReceipt(const DmConversationSummary& summary,
                                                                   const ChatReadReceiptData& receipt);

// The read receipt a "mark_read" unread event carries; none for the other reasons.
std::optional<ChatReadReceiptData> readReceiptFromUnreadEvent(const ChatRealtimeConversationUnreadUpdatedEvent& event);

// The server ids a history clear through the sequence removes: messages with a server id, an integer sequence
// at most clearThroughSeq, a status other than exactly "sending", and no agent process event.
QSet<QString> messageIdsClearedThrough(const QList<DmMessage>& messages, qint64 clearThroughSeq);

// Whether a pending operation's payload names the conversation (its "conversation_id" text equal to the id)
// and, when message ids are given, exactly that set in "message_ids": a list of distinct texts with as many
// items as the set, each in it.
bool pendingOperationMatches(const JsonObject& payload, const QString& conversationId,
                             const std::optional<QSet<QString>>& messageIds = std::nullopt);

}  // namespace tovan
