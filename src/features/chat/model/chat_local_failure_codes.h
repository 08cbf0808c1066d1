#pragma once

#include <QLatin1StringView>

namespace tovan::chat_failure_codes {

// Local failure codes written into a message's "failed_reason_code" and into command send results.
inline constexpr QLatin1StringView kSocketUnavailable("LOCAL_SOCKET_UNAVAILABLE");
inline constexpr QLatin1StringView kSendFailed("LOCAL_SEND_FAILED");
inline constexpr QLatin1StringView kAckTimeout("LOCAL_ACK_TIMEOUT");

}  // namespace tovan::chat_failure_codes
