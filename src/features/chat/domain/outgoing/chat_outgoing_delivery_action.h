#pragma once

namespace tovan {

// What a server report or a history check means for a pending outgoing message, in index order.
enum class ChatOutgoingDeliveryAction {
  ignore,                  // change nothing
  keepSending,             // leave the message sending
  reconcileLatestHistory,  // check the conversation's latest history page first
  markSent,
  markFailed,
};

}  // namespace tovan
