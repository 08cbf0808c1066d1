#include "features/chat/data/store/chat_store_outgoing_delivery.h"

#include "features/chat/data/transport/chat_api.h"

namespace tovan {

ChatStoreOutgoingDelivery::ChatStoreOutgoingDelivery(std::shared_ptr<ChatApi> api, QString currentUserId, Clock* clock)
    : ackWatchdog(clock),
      deliveryReconciler(std::make_shared<ChatOutgoingDeliveryReconciler>()),
      deliveryReconciliation(std::move(api), std::move(currentUserId), deliveryReconciler) {}

void ChatStoreOutgoingDelivery::clear() {
  ackWatchdog.clear();
  deliveryReconciler->clear();
}

}  // namespace tovan
