/*
 * Forwards the public conversation-list calls to the ChatStoreConversationList collaborator and
 * builds that collaborator. The collaborator reaches the repository's private state through a Port
 * of callbacks: it reads the snapshot, writes conversations back, then asks for an emit or a save
 * through the same Port.
 */
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

bool LiveChatRepository::canLoadMoreConversations() const { return d->conversationList->canLoadMoreConversations(); }

bool LiveChatRepository::isLoadingMoreConversations() const {
  return d->conversationList->isLoadingMoreConversations();
}

std::exception_ptr LiveChatRepository::loadMoreConversationsError() const {
  return d->conversationList->loadMoreConversationsError();
}

QCoro::Task<void> LiveChatRepository::loadMoreConversations() { return d->conversationList->loadMoreConversations(); }

// The callbacks capture this and look up history, accountView and the snapshot when they run, not
// when the Port is built. Those collaborators may therefore be created later, but must exist
// before a callback that uses them is called, and the list must not call back once this Private is
// gone.
std::unique_ptr<ChatStoreConversationList> LiveChatRepository::Private::createConversationList() {
  return std::make_unique<ChatStoreConversationList>(
      api, currentUserId,
      ChatStoreConversationList::Port{
          .isOpen = [this] { return lifecycleGate.isOpen(); },
          .snapshot = [this] { return snapshot; },
          .setConversations =
              [this](QList<DmConversationSummary> conversations) { setConversations(std::move(conversations)); },
          .emitSnapshot = [this] { emitSnapshot(); },
          .persistAndEmit = [this] { return persistAndEmit(); },
          .refreshConversations = [this] { return refreshConversations(); },
          .beginCollection = [this] { return history->beginCollection(); },
          .isCurrent = [this](const ChatReconciliationGenerationToken& token) { return history->isCurrent(token); },
          .fetchDetail =
              [this](QString conversationId, ChatReconciliationGenerationToken token) {
                // The token travels with the request, so a result can be matched to the collection
                // generation that asked for it.
                return fetchConversationDetailForGeneration(std::move(conversationId), std::move(token));
              },
          .isForeground = [this](const QString& conversationId) { return foregroundConversationId == conversationId; },
          .effectiveUnreadCount =
              [this](const QString& conversationId, const QString& type, qint64 count) {
                return accountView->effectiveUnreadCount(conversationId, type, count);
              },
          .markAgentConversationUnreadLocally =
              [this](const QString& conversationId) {
                accountView->markAgentConversationUnreadLocally(conversationId);
              },
          .now = [this] { return now(); }});
}

}  // namespace tovan
