#include "features/chat/data/store/chat_repository_local_search_source.h"

#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository.h"

namespace tovan {

ChatRepositoryLocalSearchSource::ChatRepositoryLocalSearchSource(LiveChatRepository* repository, QObject* parent)
    : ChatLocalSearchSource(parent), m_repository(repository) {
  if (repository) {
    connect(repository, &ChatRepository::snapshots, this, &ChatLocalSearchSource::snapshotPublished);
  }
}

FriendDmSnapshot ChatRepositoryLocalSearchSource::currentSnapshot() const {
  return m_repository ? m_repository->currentSnapshot() : FriendDmSnapshot();
}

void ChatRepositoryLocalSearchSource::requestStoredMessages(const QString& conversationId) {
  if (m_repository) ChatRepositoryPersistenceLifecycle::runDetached(m_repository->loadStoredMessages(conversationId));
}

bool ChatRepositoryLocalSearchSource::isSearchEnabled() const {
  return m_repository && !m_repository->isRetainedCacheReadOnly();
}

}  // namespace tovan
