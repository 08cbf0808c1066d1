#pragma once

#include <QString>

namespace tovan {

// Why a signed-in session ended with the chat cache kept read-only.
enum class ChatSessionEndReason { logout, sessionReplaced };

// The retention reason stored with a retained chat cache.
inline QString chatSessionEndReasonValue(ChatSessionEndReason reason) {
  return reason == ChatSessionEndReason::sessionReplaced ? QStringLiteral("session_replaced")
                                                         : QStringLiteral("logout");
}

}  // namespace tovan
