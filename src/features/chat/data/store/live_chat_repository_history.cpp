#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

ChatHistoryRuntimeState LiveChatRepository::historyStateFor(const QString& conversationId) const {
  return d->historyState.historyPagination.stateFor(conversationId);
}

QCoro::Task<ChatHistoryLoadResult> LiveChatRepository::loadHistoryMessages(QString conversationId) {
  return d->historyState.historyLoads->loadHistoryMessages(std::move(conversationId));
}

ChatHistoryStoreHooks LiveChatRepository::Private::historyStoreHooks() {
  ChatHistoryStoreHooks hooks;
  hooks.isOpen = [this]() { return lifecycleGate.isOpen(); };
  hooks.conversationMessages = [this](const QString& conversationId) { return conversationMessages(conversationId); };
  hooks.replaceMessages = [this](QString conversationId, QList<DmMessage> messages) {
    replaceConversationMessages(conversationId, std::move(messages));
    return persistAndEmit();
  };
  return hooks;
}

}  // namespace tovan
