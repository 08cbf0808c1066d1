#pragma once

#include <QPointer>

#include "features/chat/domain/search/chat_local_search_source.h"

namespace tovan {

class LiveChatRepository;

// The local searches' view of one chat store: its snapshots, and no search while it shows a retained cache
// read-only.
class ChatRepositoryLocalSearchSource final : public ChatLocalSearchSource {
  Q_OBJECT
 public:
  explicit ChatRepositoryLocalSearchSource(LiveChatRepository* repository, QObject* parent = nullptr);

  FriendDmSnapshot currentSnapshot() const override;
  bool isSearchEnabled() const override;
  void requestStoredMessages(const QString& conversationId) override;

 private:
  QPointer<LiveChatRepository> m_repository;
};

}  // namespace tovan
