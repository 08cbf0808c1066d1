#pragma once

#include <QString>
#include <memory>

#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/domain/outgoing/chat_outgoing_ack_watchdog.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"

namespace tovan {

class ChatApi;
class Clock;

// The chat store's outgoing delivery state: the acknowledgement watchdog of each sending message, the
// reconciler that decides what a delivery failure means, and the check of the latest history page that settles
// an agent-directed first send. Changing the messages themselves is the store's part.
class ChatStoreOutgoingDelivery {
 public:
  ChatStoreOutgoingDelivery(std::shared_ptr<ChatApi> api, QString currentUserId, Clock* clock);
  ChatStoreOutgoingDelivery(const ChatStoreOutgoingDelivery&) = delete;
  ChatStoreOutgoingDelivery& operator=(const ChatStoreOutgoingDelivery&) = delete;

  // Stops every watchdog and forgets every pending send.
  void clear();

  ChatOutgoingAckWatchdog ackWatchdog;
  std::shared_ptr<ChatOutgoingDeliveryReconciler> deliveryReconciler;
  ChatOutgoingDeliveryReconciliationCoordinator deliveryReconciliation;
};

}  // namespace tovan
