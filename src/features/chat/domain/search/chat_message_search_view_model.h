#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>

#include "features/chat/domain/search/chat_local_search_matching.h"
#include "features/chat/domain/search/chat_local_search_source.h"
#include "features/chat/domain/search/local_search_pagination.h"

namespace tovan {

struct ChatMessageSearchState {
  QString query;
  // The shown part of the hits, newest first.
  QList<DmMessage> results;
  bool hasMore = false;
};

// What the in-conversation search page closes with: the chosen hit.
struct ChatMessageSearchSelection {
  // The hit's server message id, trimmed.
  QString messageId;
  DmMessage message;
};

// The search inside one conversation's cached messages, newest hit first. Follows the store: each new snapshot
// recomputes the hits of the current query without resetting the pages.
class ChatMessageSearchViewModel : public QObject {
  Q_OBJECT
 public:
  ChatMessageSearchViewModel(QString conversationId, std::shared_ptr<ChatLocalSearchSource> source,
                             QObject* parent = nullptr);
  ~ChatMessageSearchViewModel() override;

  const QString& conversationId() const { return m_conversationId; }
  const ChatMessageSearchState& state() const { return m_state; }
  int totalCount() const { return static_cast<int>(m_all.size()); }

  void submit(const QString& text);
  void loadMore();
  void dispose();

  // The page's selection for a hit; none for a message without a server id (not yet on the server).
  static std::optional<ChatMessageSearchSelection> selectionFor(const DmMessage& message);

 Q_SIGNALS:
  void changed();

 private:
  void recompute(const FriendDmSnapshot& snapshot, bool resetPages);
  void publish();

  QString m_conversationId;
  std::shared_ptr<ChatLocalSearchSource> m_source;
  QMetaObject::Connection m_subscription;
  LocalSearchPagination m_pages;
  QList<DmMessage> m_all;
  // What the conversation's last list matched.
  ChatLocalSearchListHits m_hits;
  ChatMessageSearchState m_state;
  bool m_disposed = false;
};

}  // namespace tovan
