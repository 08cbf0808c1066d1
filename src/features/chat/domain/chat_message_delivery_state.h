#pragma once

namespace tovan {

// How a message's delivery is shown, in index order.
enum class ChatMessageDeliveryState { sending, sent, retryableFailure, notSent };

}  // namespace tovan
