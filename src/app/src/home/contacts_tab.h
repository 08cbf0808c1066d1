#pragma once

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

class QListView;
class QToolButton;

namespace tovan {

class ContactsListModel;
class ContactTileDelegate;
class HomeScreenState;

// The second home tab "通讯录": the header with its refresh and add actions, the search entry and the
// virtualised list of the notification entry, the agents and the friends (one painted row each), or the empty
// state when there are no contacts. A row opens on click or Enter. The friends reload from the header's refresh
// action, F5, or a wheel pulled past the top of the list; a reload while one runs starts nothing.
class ContactsTab : public QWidget {
  Q_OBJECT
 public:
  // How far the wheel must pull past the top (in eighths of a degree) to reload.
  static constexpr int kOverscrollToRefresh = 360;

  explicit ContactsTab(HomeScreenState* home, QWidget* parent = nullptr);

  QListView* listView() const { return m_list; }
  ContactsListModel* model() const { return m_model; }
  // The row shown in the wide contacts pane ("notifications", "agent:" + id, "friend:" + id, "" for none).
  void setSelectedKey(const QString& key);
  bool isRefreshing() const { return m_refreshing; }
  // Reloads the friends; toasts "刷新好友列表失败，请稍后重试" on failure.
  QCoro::Task<void> handleRefresh();

 Q_SIGNALS:
  void notificationsRequested();
  void friendActivated(const tovan::Friend& friendContact);
  void agentActivated(const tovan::AgentConfig& agent);
  void addFriendRequested();
  void addAgentRequested();
  void createGroupRequested();
  void searchRequested();
  // Every toast the tab shows.
  void toastShown(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void activateRow(int row);
  void followPageBackground();

  HomeScreenState* m_home;
  ContactsListModel* m_model;
  ContactTileDelegate* m_delegate;
  QListView* m_list;
  QWidget* m_empty;
  QToolButton* m_refreshButton;
  bool m_refreshing = false;
  int m_overscroll = 0;
  QColor m_listBackground;
};

}  // namespace tovan
