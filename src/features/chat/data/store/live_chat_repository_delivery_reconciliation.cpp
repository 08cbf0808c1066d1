/*
 * Walks the conversations with pending outgoing messages one at a time and stops once the run is
 * inactive or the repository is gone.
 */
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

QCoro::Task<void> LiveChatRepository::Private::reconcilePendingOutgoingAfterReconnect(
    std::function<bool()> isActive, std::optional<QString> refreshedConversationId) {
  if (!isActive()) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  const QStringList conversations = outgoing->conversationsWithPending(refreshedConversationId.value_or(QString()));
  const QString opened = openedConversationId ? openedConversationId->trimmed() : QString();
  for (const QString& conversationId : conversations) {
    // Repeated on each pass because the repository may be destroyed or the run ended while the
    // previous refresh was suspended.
    if (!guard || !isActive()) co_return;
    if (!opened.isEmpty() && conversationId.trimmed() == opened) continue;
    co_await refreshConversationPageOneSilently(conversationId, isActive);
  }
}

}  // namespace tovan
