#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include "features/chat/data/store/chat_conversation_list_reconciler.h"
#include "features/chat/data/transport/chat_conversation_cursor_loader.h"

namespace tovan {

class ChatApi;

// The chat store's conversation list state: the cursor pages loaded from the server, the paging state, the local
// list changes a loaded page must not undo, and the conversations whose detail is being refreshed.
class ChatStoreConversationList {
 public:
  explicit ChatStoreConversationList(std::shared_ptr<ChatApi> api) : conversationCursorLoader(std::move(api)) {}

  // Forgets the paging and the local changes.
  void clear() {
    conversationPagination.reset();
    conversationListReconciler.clear();
  }

  ChatConversationCursorLoader conversationCursorLoader;
  ChatConversationPaginationState conversationPagination;
  ChatConversationListReconciler conversationListReconciler;
  QSet<QString> detailRefreshesInFlight;
};

}  // namespace tovan
