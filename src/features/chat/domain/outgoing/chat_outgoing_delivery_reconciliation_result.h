#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_action.h"
#include "features/chat/model/chat_history_message_item.h"

namespace tovan {

// What reconciling a pending outgoing message against the server's history decided.
struct ChatOutgoingDeliveryReconciliationResult {
  ChatOutgoingDeliveryAction action = ChatOutgoingDeliveryAction::ignore;
  // The sent copy found in history; only with markSent.
  std::optional<ChatHistoryMessageItem> item;

  friend bool operator==(const ChatOutgoingDeliveryReconciliationResult&,
                         const ChatOutgoingDeliveryReconciliationResult&) = default;
};

// The first item of the page with the message's conversation id and client id (exactly), sender type "user"
// and status "sent" (each trimmed, case-insensitive) and the current user as sender.
inline std::optional<ChatHistoryMessageItem> matchingSentHistoryItem(const QString& clientMessageId,
                                                                     const QString& conversationId,
                                                                     const QList<ChatHistoryMessageItem>& items,
                                                                     const QString& currentUserId) {
  for (const ChatHistoryMessageItem& item : items) {
    if (item.conversationId == conversationId && item.clientMessageId == clientMessageId &&
        chat_message_fields::equalsNormalized(item.senderType, QLatin1StringView("user")) &&
        item.senderUserId == currentUserId &&
        chat_message_fields::equalsNormalized(item.status, QLatin1StringView("sent"))) {
      return item;
    }
  }
  return std::nullopt;
}

}  // namespace tovan
