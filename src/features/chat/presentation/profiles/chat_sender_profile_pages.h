#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "shared/utils/models/chat_sender_profile.h"

class QPushButton;

namespace tovan {

// A sender shown when no richer contact page applies: a user (with "添加好友" for a stranger) or an agent,
// read-only.
class ChatSenderProfilePage : public QWidget {
  Q_OBJECT
 public:
  ChatSenderProfilePage(ChatSenderProfile profile, std::function<void()> onAddFriend, QWidget* parent = nullptr);

  const ChatSenderProfile& profile() const { return m_profile; }
  // "添加好友" (stranger) or the disabled "发送私聊" (agent contact); null otherwise.
  QPushButton* primaryButton() const { return m_button; }

 private:
  QWidget* buildAgentPage();

  ChatSenderProfile m_profile;
  std::function<void()> m_onAddFriend;
  QPushButton* m_button = nullptr;
};

// A sender who has left the group: "当前好友不在群内" / "当前 Agent 不在群内".
class ChatDepartedSenderProfilePage : public QWidget {
  Q_OBJECT
 public:
  explicit ChatDepartedSenderProfilePage(ChatSenderProfile profile, QWidget* parent = nullptr);

  static QString departedText(const ChatSenderProfile& profile);
};

// A non-negative placeholder index (0..5) of a name, stable for the process.
int chatSenderPlaceholderIndex(const QString& name);

// Shows a profile page floating over the window (a modal dialog over a dimmed barrier that a click closes) at
// the given place, or pushes it on the context's route stack.
void showChatProfileDialog(QWidget* context, QWidget* page, const std::optional<QRectF>& anchorInWindow);
void pushChatProfilePage(QWidget* context, QWidget* page);
// Closes the profile surface (dialog or pushed page) that holds the widget.
void closeChatProfileSurface(QWidget* within);
// The profile dialog the widget is shown in, or null.
QWidget* chatProfileDialogOf(QWidget* within);

}  // namespace tovan
