#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "features/chat/domain/search/chat_local_search_matching.h"
#include "features/chat/domain/search/chat_local_search_source.h"
#include "features/chat/domain/search/local_search_pagination.h"

namespace tovan {

// One hit of the conversation search: the conversation, and the message that matched (none when the conversation
// itself matched by its title or last-message preview).
struct ConversationLocalSearchResult {
  DmConversationSummary conversation;
  std::optional<DmMessage> message;
};

struct ConversationLocalSearchState {
  QString query;
  // The shown part of the hits.
  QList<ConversationLocalSearchResult> results;
  bool hasMore = false;
};

// The home's search over every conversation of the chat snapshot, without asking the server. Follows the store:
// each new snapshot recomputes the hits of the current query without resetting the pages.
class ConversationLocalSearchViewModel : public QObject {
  Q_OBJECT
 public:
  explicit ConversationLocalSearchViewModel(std::shared_ptr<ChatLocalSearchSource> source, QObject* parent = nullptr);
  ~ConversationLocalSearchViewModel() override;

  const ConversationLocalSearchState& state() const { return m_state; }
  // The number of hits, shown or not.
  int totalCount() const { return static_cast<int>(m_all.size()); }

  // The query as typed; an unchanged trimmed text changes nothing.
  void submit(const QString& text);
  // Shows 50 more hits when there are more.
  void loadMore();
  // Stops following the store; nothing is published afterwards.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void recompute(const FriendDmSnapshot& snapshot, bool resetPages);
  void publish();

  std::shared_ptr<ChatLocalSearchSource> m_source;
  QMetaObject::Connection m_subscription;
  LocalSearchPagination m_pages;
  QList<ConversationLocalSearchResult> m_all;
  // What each conversation's last list matched, by conversation id.
  QHash<QString, ChatLocalSearchListHits> m_hits;
  ConversationLocalSearchState m_state;
  bool m_disposed = false;
};

}  // namespace tovan
