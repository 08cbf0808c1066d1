#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "shared/utils/models/agent_config.h"

namespace tovan {

class AgentProfilePage;
struct AgentProfilePageConfig;
class HomeScreenState;

// Another user's agent that the user has as an agent friend: a private chat with it, its description and the
// permission of this friendship, and deleting the agent friend. Pushed with a back button (opening the chat then
// replaces it), or embedded in the wide contacts pane, where a deleted agent friend returns the pane to the
// notifications. All it shows comes from the home's current copy of the agent at each redraw.
class AgentFriendProfilePage : public QWidget {
  Q_OBJECT
 public:
  AgentFriendProfilePage(HomeScreenState* home, AgentConfig agent, bool showBackButton,
                         std::function<void()> returnToNotifications = {}, QWidget* parent = nullptr);

  // The text after "智能体主人：" or "Agent主人：" of the trimmed subtitle, trimmed; "-" without either or when
  // nothing follows.
  static QString ownerLabel(const QString& subtitle);

  AgentConfig agent() const;
  AgentProfilePageConfig pageConfig() const;
  bool isOpeningChat() const { return m_openingChat; }
  bool isDeleting() const { return m_deleting; }
  bool isOpeningPermission() const { return m_openingPermission; }
  bool isLoadingDescription() const { return m_loadingDescription; }

  QCoro::Task<void> openChat();
  QCoro::Task<void> openPermission();
  QCoro::Task<void> openDescription();
  QCoro::Task<void> confirmDelete();
  QCoro::Task<void> deleteAgentFriend();

 Q_SIGNALS:
  void toastShown(const QString& message);

 private:
  void redraw();
  void toast(const QString& message);
  void closeRemovedContactProfile();

  QPointer<HomeScreenState> m_home;
  AgentConfig m_agent;
  bool m_showBackButton;
  std::function<void()> m_returnToNotifications;
  AgentProfilePage* m_page = nullptr;
  bool m_openingChat = false;
  bool m_deleting = false;
  bool m_openingPermission = false;
  bool m_loadingDescription = false;
};

}  // namespace tovan
