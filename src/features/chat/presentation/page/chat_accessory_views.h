#pragma once

#include <QWidget>
#include <functional>

#include "shared/utils/models/conversation.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/v4_anchored_menu.h"

namespace tovan {

// A conversation without messages: the icon (42 px, primary colour), the title (18 px) and the message
// (secondary text), centred, at most 280 px wide.
class ChatEmptyState : public QWidget {
  Q_OBJECT
 public:
  ChatEmptyState(IconGlyph icon, QString title, QString message, QWidget* parent = nullptr);
  // The chat page's empty state for a conversation of this kind.
  static ChatEmptyState* forConversation(ConversationKind kind, QWidget* parent = nullptr);
  static QString messageFor(ConversationKind kind);
  QString title() const { return m_title; }
  QString message() const { return m_message; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconGlyph m_icon;
  QString m_title;
  QString m_message;
};

// One entry of the chat settings menu.
struct ChatSettingsMenuItem {
  QString label;
  IconGlyph icon;
  std::function<void()> onTap;
};

// The three-dot button of the chat page's title bar with its 176 px menu; disabled and never opening
// without entries.
class ChatSettingsMenu : public V4AnchoredMenu<int> {
 public:
  ChatSettingsMenu(QList<ChatSettingsMenuItem> items, const QString& tooltip, const QString& key = QString(),
                   QWidget* parent = nullptr);
  const QList<ChatSettingsMenuItem>& menuItems() const { return m_menuItems; }

 private:
  QList<ChatSettingsMenuItem> m_menuItems;
};

// What the chat page can do from its settings menu.
struct ChatSettingsActions {
  std::function<void()> openGroupProfile;
  std::function<void()> showFriendProfile;
  std::function<void()> openAgentProfile;
  std::function<void()> clearHistory;
};

// The chat page's entries for a conversation: groups (no menu when read-only for the owner, no profile
// when disbanded), direct conversations with a known friend, agent conversations (profile only when the
// agent is known); each with "清空聊天记录".
QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation& conversation, bool friendFound, bool agentFound,
                                                  const ChatSettingsActions& actions);

// "回答智能体问题：" and the question (or "Please add an answer"), 13 px, at most two lines, with a help icon,
// shown above the composer while an agent's free-text question waits.
class GuidedAnswerComposerBanner : public QWidget {
  Q_OBJECT
 public:
  explicit GuidedAnswerComposerBanner(QString question, QWidget* parent = nullptr);
  QString shownText() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_question;
};

}  // namespace tovan
