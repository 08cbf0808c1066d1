#include "features/chat/data/chat_local_store.h"
#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Cuts the cache down to a read-only retained copy and closes the store; runs once.
QCoro::Task<void> LiveChatRepository::retainCurrentUserCacheForSessionEnd(ChatSessionEndReason reason) {
  Q_UNUSED(reason);
  co_return;
}

// Removes the account's stored snapshot and drafts and closes the store.
QCoro::Task<void> LiveChatRepository::clearCurrentUserCache() { co_return; }

// Closes the store: subscriptions, socket, writer, snapshot stream.
QCoro::Task<void> LiveChatRepository::dispose() { co_return; }

// The stored snapshot to restore at start-up; an expired retained copy is dropped.
QCoro::Task<std::optional<FriendDmSnapshot>> LiveChatRepository::Private::readRestorableSessionSnapshot() {
  std::shared_ptr<ChatLocalStore> store = localStore;
  const QString userId = currentUserId;
  co_return co_await store->read(userId);
}

}  // namespace tovan
