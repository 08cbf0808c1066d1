#pragma once

#include <QString>

#include "features/chat/data/wire/open_private_conversation_request.h"

namespace tovan {

// What to open on the server before a conversation is loaded: a friend's direct conversation ("user", the
// friend's user id), a group ("group", its conversation id) or an agent's private conversation ("agent", the
// agent connection id).
struct ChatConversationOpenTarget {
  QString targetType;
  QString targetId;

  OpenPrivateConversationRequest toRequest() const { return {.targetType = targetType, .targetId = targetId}; }

  friend bool operator==(const ChatConversationOpenTarget&, const ChatConversationOpenTarget&) = default;
};

}  // namespace tovan
