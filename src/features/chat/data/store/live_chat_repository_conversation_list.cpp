#include "core/network/api_exception.h"
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

bool LiveChatRepository::canLoadMoreConversations() const {
  return d->conversationPagination.nextCursor.has_value() && !d->conversationPagination.isLoading;
}

bool LiveChatRepository::isLoadingMoreConversations() const { return d->conversationPagination.isLoading; }

std::exception_ptr LiveChatRepository::loadMoreConversationsError() const { return d->conversationPagination.error; }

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
  if (!lifecycleGate.isOpen() || conversationPagination.isLoading || !conversationPagination.nextCursor) co_return;
  QPointer<LiveChatRepository> alive = q;
  const QString cursor = *conversationPagination.nextCursor;
  conversationPagination.beginLoad();
  emitSnapshot();
  const ChatReconciliationGenerationToken token = reconciliationGeneration.beginCollection();
  const qint64 capturedCounter = conversationListReconciler.mutationCounter();

  std::exception_ptr failure;
  bool staleCursor = false;
  try {
    const ChatConversationCursorPage page = co_await conversationCursorLoader.loadPage(cursor);
    if (!alive || !reconciliationGeneration.isCurrent(token)) co_return;
    const QList<DmConversationSummary> summaries = summariesFromPage(page.items);
    setConversations(conversationListReconciler.appendPage(snapshot.conversations(), capturedCounter, summaries));
    conversationPagination.completeNextPage(cursor, page.nextCursor);
    co_await persistAndEmit();
    co_return;
  } catch (const ApiException& error) {
    failure = std::current_exception();
    staleCursor = error.code() == QString::number(ChatApi::kStaleCursorCode);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive || !reconciliationGeneration.isCurrent(token)) co_return;
  if (staleCursor) {
    conversationPagination.cancelLoad();
    try {
      co_await refreshConversations();
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive) co_return;
  }
  conversationPagination.fail(failure);
  emitSnapshot();
}

}  // namespace tovan
