#pragma once

#include <optional>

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

}  // namespace tovan
