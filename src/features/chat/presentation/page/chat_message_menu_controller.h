#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/presentation/timeline/message_bubble_facts.h"

class QRect;

namespace tovan {

class ChatDestructiveActionsController;
class ChatForwardingController;
class ChatPageContext;
class ChatTimelineView;

// The chat page's message menu and its actions: copy, quote into the composer, forward, translate, multi-select
// and delete (the last ones through their controllers).
class ChatMessageMenuController final : public QObject {
  Q_OBJECT
 public:
  // The translation of a message the user asked for (the selected text, or "" for the whole message). Without
  // a handler the menus offer no "翻译".
  using TranslateHandler = std::function<void(std::shared_ptr<ChatMessage> message, QString selectedText)>;

  ChatMessageMenuController(ChatPageContext& page, ChatTimelineView* timeline, ChatForwardingController* forwarding,
                            ChatDestructiveActionsController* destructive, QObject* parent = nullptr);

  void setTranslateHandler(TranslateHandler handler) { m_translateHandler = std::move(handler); }
  // The actions a message's menu offers: the bubble's list for its text or its attachment, less "翻译" without a
  // translate handler.
  QList<ChatMessageMenuAction> menuActionsFor(const ChatMessage& message, bool onAttachment) const;
  // The menu of a message the timeline asked for, pointing at the top centre of its content.
  void showMenuForTimelineRow(const std::shared_ptr<ChatMessage>& message, const QRect& contentRect, bool onAttachment);
  // Opens the message menu pointing at the anchor (window coordinates), closing one that is open; nothing
  // without actions or an overlay.
  void showMessageContextMenu(std::shared_ptr<ChatMessage> message, const QPointF& anchorInWindow,
                              QList<ChatMessageMenuAction> actions);
  void hideMessageContextMenu();
  QWidget* messageContextMenu() const { return m_menu; }
  void runMessageAction(std::shared_ptr<ChatMessage> message, ChatMessageMenuAction action);

  // The composer text after quoting: "> " + sender + ": " + the source's whitespace collapsed (first 80 UTF-16
  // units + "..." when longer) + a blank line, after the existing text on a new line; none for a blank source.
  static std::optional<QString> quotedComposerText(const QString& existing, const QString& senderName,
                                                   const QString& source);
  // Quotes into the composer ("没有可引用的文本" for a blank message).
  void quoteMessage(const ChatMessage& message, const QString& selectedText = QString());
  void copyMessage(const ChatMessage& message, const QString& selectedText = QString());

 private:
  ChatPageContext& m_page;
  ChatTimelineView* m_timeline;
  ChatForwardingController* m_forwarding;
  ChatDestructiveActionsController* m_destructive;
  TranslateHandler m_translateHandler;
  QPointer<QWidget> m_menu;
};

}  // namespace tovan
