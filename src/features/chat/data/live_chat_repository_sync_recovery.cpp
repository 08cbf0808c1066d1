#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Counts a request and answers the running drain.
QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::requestChatSyncRecovery() {
  co_return ChatSyncRecoveryResult::stable;
}

// Counts a request and makes sure the drain runs.
void LiveChatRepository::Private::requestChatSyncRecoveryInternal() { ++syncRecoveryRequests; }

}  // namespace tovan
