#pragma once

#include <QStringView>

namespace tovan {

// How a message's delivery is shown, in index order.
enum class ChatMessageDeliveryState { sending, sent, retryableFailure, notSent };

// The delivery state of a wire status, compared trimmed and lower-cased: "sending", "failed" and "not_sent"
// have their own states; every other status, unrecognised and empty ones included, counts as sent.
ChatMessageDeliveryState chatMessageDeliveryStateFromWireValue(QStringView status);

}  // namespace tovan
