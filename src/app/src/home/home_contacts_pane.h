#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <functional>

#include "app/src/home/home_screen.h"

namespace tovan {

// The contacts tab's destinations. On the wide and balanced layouts they are the pages of the "通讯录" detail pane
// beside the tab: the notification centre first, one page in its place at a time (a profile, adding a friend or
// an agent, creating a group) on a route stack of its own; on the narrow layout they are pushed on the home's route
// stack.
class HomeContactsPane : public QStackedWidget {
  Q_OBJECT
 public:
  using CreateGroupPageFactory = HomeScreen::CreateGroupPageFactory;

  explicit HomeContactsPane(HomeScreen* home, QWidget* parent = nullptr);

  // The page the pane shows in place of the notification centre, null when none.
  QWidget* detail() const { return m_detailPage; }
  WideDetailPaneNavigator* routes() const { return m_routes; }
  void setCreateGroupPageFactory(CreateGroupPageFactory factory) { m_createGroupPage = std::move(factory); }

  void openFriendContact(const Friend& contact);
  void openAgentContact(const AgentConfig& agent);
  void openNotificationCenter();
  void openAddFriendPage();
  void openAgentSetupPage();
  void openCreateGroupPage();
  void returnToNotificationCenter();

 private:
  bool usesWideLayout() const { return m_home->layoutMode() != HomeLayoutMode::narrow; }
  // The pane's first page.
  QWidget* buildNotificationCenter();
  // Shows the route's page in place of the notification centre (an empty key: the centre) on the contacts tab.
  void showDetail(const QString& routeKey, const std::function<QWidget*()>& build = {});
  // Back to the notification centre when wide; none when pushed.
  std::function<void()> backToNotificationCenter(bool wide);
  // Beside the list under the route key when wide (the same key keeps the pane as it is), else pushed.
  void present(const QString& routeKey, const std::function<QWidget*()>& build, bool wide);

  HomeScreen* m_home;
  WideDetailPaneNavigator* m_routes;
  QPointer<QWidget> m_detailPage;
  CreateGroupPageFactory m_createGroupPage;
};

}  // namespace tovan
