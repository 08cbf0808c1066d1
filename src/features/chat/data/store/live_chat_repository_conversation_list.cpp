#include "core/network/api_exception.h"
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

bool LiveChatRepository::canLoadMoreConversations() const {
  return d->conversationList.conversationPagination.nextCursor.has_value() &&
         !d->conversationList.conversationPagination.isLoading;
}

bool LiveChatRepository::isLoadingMoreConversations() const {
  return d->conversationList.conversationPagination.isLoading;
}

std::exception_ptr LiveChatRepository::loadMoreConversationsError() const {
  return d->conversationList.conversationPagination.error;
}

QCoro::Task<void> LiveChatRepository::loadMoreConversations() { return d->loadMoreConversations(); }

QList<DmConversationSummary> LiveChatRepository::Private::summariesFromPage(
    const QList<ChatConversationListItem>& items) {
  QList<DmConversationSummary> summaries;
  summaries.reserve(items.size());
  for (const ChatConversationListItem& item : items) {
    if (isSupportedConversationType(item)) summaries.append(summaryFromConversationListItem(item, std::nullopt));
  }
  return summaries;
}

QCoro::Task<void> LiveChatRepository::Private::loadMoreConversations() {
  if (!lifecycleGate.isOpen() || conversationList.conversationPagination.isLoading ||
      !conversationList.conversationPagination.nextCursor)
    co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  const QString cursor = *conversationList.conversationPagination.nextCursor;
  conversationList.conversationPagination.beginLoad();
  emitSnapshot();
  const ChatReconciliationGenerationToken token = history->generations().beginCollection();
  const qint64 capturedCounter = conversationList.conversationListReconciler.mutationCounter();

  std::exception_ptr failure;
  bool staleCursor = false;
  try {
    const ChatConversationCursorPage page = co_await conversationList.conversationCursorLoader.loadPage(cursor);
    if (!guard || !history->generations().isCurrent(token)) co_return;
    const QList<DmConversationSummary> summaries = summariesFromPage(page.items);
    setConversations(
        conversationList.conversationListReconciler.appendPage(snapshot.conversations(), capturedCounter, summaries));
    conversationList.conversationPagination.completeNextPage(cursor, page.nextCursor);
    co_await persistAndEmit();
    co_return;
  } catch (const ApiException& error) {
    failure = std::current_exception();
    staleCursor = error.code() == QString::number(ChatApi::kStaleCursorCode);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || !history->generations().isCurrent(token)) co_return;
  if (staleCursor) {
    conversationList.conversationPagination.cancelLoad();
    try {
      co_await refreshConversations();
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!guard) co_return;
  }
  conversationList.conversationPagination.fail(failure);
  emitSnapshot();
}

}  // namespace tovan
