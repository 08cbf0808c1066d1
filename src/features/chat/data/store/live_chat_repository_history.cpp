/*
 * Answers the public history calls through the history collaborator, which holds each
 * conversation's paging state and loads older messages.
 */
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

ChatHistoryRuntimeState LiveChatRepository::historyStateFor(const QString& conversationId) const {
  return d->history->stateFor(conversationId);
}

QCoro::Task<ChatHistoryLoadResult> LiveChatRepository::loadHistoryMessages(QString conversationId) {
  return d->history->loadOlder(std::move(conversationId));
}

}  // namespace tovan
