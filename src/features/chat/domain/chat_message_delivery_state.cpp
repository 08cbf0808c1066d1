/*
 * Maps a stored status word to the delivery state shown for a message, testing the three
 * exceptional words and treating the rest as delivered.
 */
#include "features/chat/domain/chat_message_delivery_state.h"

#include "features/chat/domain/chat_message_fields.h"

namespace tovan {

ChatMessageDeliveryState chatMessageDeliveryStateFromWireValue(QStringView status) {
  using chat_message_fields::equalsNormalized;
  if (equalsNormalized(status, QLatin1StringView("sending"))) return ChatMessageDeliveryState::sending;
  if (equalsNormalized(status, QLatin1StringView("failed"))) return ChatMessageDeliveryState::retryableFailure;
  if (equalsNormalized(status, QLatin1StringView("not_sent"))) return ChatMessageDeliveryState::notSent;
  // An empty or unfamiliar status also ends here, so a new wire word shows as sent until it gets
  // its own test.
  return ChatMessageDeliveryState::sent;
}

}  // namespace tovan
