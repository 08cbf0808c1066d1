#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/agents/presentation/profiles/agent_profile_action.h"
#include "shared/utils/models/friend_agent.h"

class QHBoxLayout;

namespace tovan {

class HomeScreenState;

// The action element of one of a friend's agents: "进入私聊" or "添加智能体" (tonal buttons, disabled while busy),
// or the tags "等待同意" and "我的智能体".
class FriendProfileAgentAction : public QWidget {
  Q_OBJECT
 public:
  FriendProfileAgentAction(AgentProfileAction action, bool busy, std::function<void()> openChat,
                           std::function<void()> requestAccess, QWidget* parent = nullptr);
  // The button's or the tag's text as shown.
  QString shownText() const { return m_text; }

 private:
  QString m_text;
};

// The action of one tile: which element it shows, and requesting access or opening the private chat.
class FriendProfileAgentActionButton : public QWidget {
  Q_OBJECT
 public:
  FriendProfileAgentActionButton(FriendAgent agent, QPointer<HomeScreenState> home,
                                 std::function<void()> beforeOpenChat, QWidget* parent = nullptr);

  AgentProfileAction action() const;
  bool isBusy() const { return m_busy; }
  bool hasRequested() const { return m_requested; }
  FriendProfileAgentAction* element() const { return m_element; }

  QCoro::Task<void> requestAccess();
  // The access request with the note the dialog gave (none: dismissed, nothing is sent).
  QCoro::Task<void> sendAccessRequest(std::optional<QString> note);
  QCoro::Task<void> openPrivateChat();

 Q_SIGNALS:
  void toastShown(const QString& message);

 private:
  void redraw();
  void toast(const QString& message);
  bool isShown() const { return isVisible(); }

  FriendAgent m_agent;
  QPointer<HomeScreenState> m_home;
  std::function<void()> m_beforeOpenChat;
  QHBoxLayout* m_layout;
  FriendProfileAgentAction* m_element = nullptr;
  bool m_busy = false;
  bool m_requested = false;
};

// "接入的智能体" on a friend's profile: a tile per agent of the friend (avatar with presence, name, source and
// state, and the viewer's action), or a notice when there are none; "同步中" while the friend's detail loads.
class FriendProfileAgentsSection : public QWidget {
  Q_OBJECT
 public:
  // beforeOpenChat runs right before a private chat opens (a pushed profile makes way for it).
  FriendProfileAgentsSection(QList<FriendAgent> agents, bool syncing, QPointer<HomeScreenState> home,
                             std::function<void()> beforeOpenChat = {}, QWidget* parent = nullptr);

  QList<FriendProfileAgentActionButton*> actionButtons() const { return m_buttons; }

 private:
  QList<FriendProfileAgentActionButton*> m_buttons;
};

}  // namespace tovan
