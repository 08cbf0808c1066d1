#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "shared/utils/models/conversation.h"

class QListView;
class QPushButton;
class QStackedWidget;

namespace tovan {

class ConversationListModel;
class ConversationLoadMoreBoundary;
class ConversationSwipeActions;
class ConversationTile;
class ConversationSwipeActionTile;
class HomeScreenState;

// The first home tab: the header, the search entry and the virtualised list of the home's conversations (one
// painted row each), the empty state and the paging controls of the chat store's conversation list. A row opens
// on click or Enter; its context menu (secondary click) pins or deletes it.
class ConversationsTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLoadMoreThreshold = 240;

  explicit ConversationsTab(HomeScreenState* home, QWidget* parent = nullptr);

  QListView* listView() const { return m_list; }
  ConversationListModel* model() const { return m_model; }
  // The header's "+" menu.
  QWidget* addMenu() const { return m_addMenu; }
  void setWideLayout(bool wide);

  // The menu of a row at a global position: "置顶"/"取消置顶" and "删除".
  void showConversationMenu(std::shared_ptr<Conversation> conversation, const QPoint& globalPosition);
  // Pins or unpins and toasts the outcome.
  QCoro::Task<void> togglePinned(std::shared_ptr<Conversation> conversation);
  // Asks "删除会话？" and deletes when confirmed.
  void requestDelete(std::shared_ptr<Conversation> conversation);
  // The row's delete: "删除会话？", then deleteConfirmed when confirmed.
  QCoro::Task<void> confirmAndDelete(std::shared_ptr<Conversation> conversation);
  ConversationSwipeActions* swipeActions() const { return m_swipe; }
  // The confirmed delete: removes the row when applied, keeps it when pending, and toasts.
  QCoro::Task<void> deleteConfirmed(std::shared_ptr<Conversation> conversation);

 Q_SIGNALS:
  void conversationActivated(std::shared_ptr<tovan::Conversation> conversation);
  // The add menu's entries ("添加好友" is also the empty state's action).
  void addFriendRequested();
  void addAgentRequested();
  void createGroupRequested();
  // The search entry was tapped.
  void searchRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void followPageBackground();
  void toast(const QString& message);

  HomeScreenState* m_home;
  ConversationListModel* m_model;
  ConversationTile* m_delegate;
  ConversationSwipeActions* m_swipe;
  ConversationSwipeActionTile* m_rowActions;
  QStackedWidget* m_body;
  QListView* m_list;
  QWidget* m_addMenu = nullptr;
  QWidget* m_empty;
  QWidget* m_loading;
  QPushButton* m_retry;
  ConversationLoadMoreBoundary* m_loadMore;
  QColor m_listBackground;
};

}  // namespace tovan
