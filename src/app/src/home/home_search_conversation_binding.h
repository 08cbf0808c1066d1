#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/search/conversation_local_search_view_model.h"
#include "features/chat/presentation/search/local_search_result_list.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class HomeScreenState;

// One row of the home search page: what it shows and what a tap does.
struct HomeSearchResult {
  QString title;
  QString subtitle;
  LocalSearchLeading leading;
  std::function<void()> onTap;
  // What the row stands for (conversation, message or contact), so the list updates rows in place.
  QString key;
};

// The home search page's bridge to the chat store's local conversation search: a ConversationLocalSearchViewModel
// over the bound store, with its hits turned into rows of the home's conversations.
class HomeConversationSearchBinding {
 public:
  // Opens a conversation row, with the message to highlight (none for a conversation hit).
  using OpenConversation = std::function<void(std::shared_ptr<Conversation>, std::optional<QString> highlightId)>;

  // None when the home has no chat store.
  static std::unique_ptr<HomeConversationSearchBinding> create(HomeScreenState* home, std::function<void()> listener,
                                                               OpenConversation openConversation);
  // Over any search source (tests).
  HomeConversationSearchBinding(HomeScreenState* home, std::shared_ptr<ChatLocalSearchSource> source,
                                std::function<void()> listener, OpenConversation openConversation);
  ~HomeConversationSearchBinding();

  void submit(const QString& query) { m_viewModel->submit(query); }
  void loadMore() { m_viewModel->loadMore(); }
  bool canLoadMore() const { return m_viewModel->state().hasMore; }
  QList<HomeSearchResult> results() const;
  void dispose();

  // "sender: content" for a message hit; the sender is the remark, else the display name, else by sender type.
  static QString messageSubtitle(const DmMessage& message);

 private:
  QPointer<HomeScreenState> m_home;
  ConversationLocalSearchViewModel* m_viewModel;
  QMetaObject::Connection m_listener;
  OpenConversation m_openConversation;
  bool m_disposed = false;
};

}  // namespace tovan
