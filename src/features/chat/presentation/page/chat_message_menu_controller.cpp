/*
 * Decides which actions a message offers, shows them in an anchored menu, and carries out the one
 * chosen. Each new menu replaces the previous one, and a selection, a dismissal or a change of
 * window metrics closes it through the same hide step. Copying and quoting are done here on the
 * clipboard and the composer; forwarding, selection and deletion go to their controllers, and
 * translation to an optional handler.
 */
#include "features/chat/presentation/page/chat_message_menu_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>

#include "core/async/detached.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/forward/chat_forwarding_controller.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/page/chat_destructive_actions_controller.h"
#include "features/chat/presentation/page/chat_message_context_menu.h"
#include "features/chat/presentation/page/chat_page_context.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"

namespace tovan {
namespace {

constexpr int kQuoteLength = 80;

ChatMessageContextMenuItem<ChatMessageMenuAction> menuItemFor(ChatMessageMenuAction action) {
  using Action = ChatMessageMenuAction;
  switch (action) {
    case Action::copy: return {action, chatActionGlyph("copy"), QStringLiteral("复制"), false};
    case Action::quote: return {action, chatActionGlyph("quote"), QStringLiteral("引用"), false};
    case Action::forward: return {action, chatActionGlyph("forward"), QStringLiteral("转发"), false};
    case Action::translate: return {action, chatActionGlyph("translate"), QStringLiteral("翻译"), false};
    case Action::multiSelect: return {action, chatActionGlyph("multi_select"), QStringLiteral("多选"), false};
    case Action::delete_: return {action, glyphs::deleteOutline(), QStringLiteral("删除"), true};
  }
  // Reached only by a value outside the listed cases; it gives an entry with no icon and no label.
  return {action, {}, QString(), false};
}

}  // namespace

ChatMessageMenuController::ChatMessageMenuController(ChatPageContext& page, ChatTimelineView* timeline,
                                                     ChatForwardingController* forwarding,
                                                     ChatDestructiveActionsController* destructive, QObject* parent)
    : QObject(parent), m_page(page), m_timeline(timeline), m_forwarding(forwarding), m_destructive(destructive) {}

QList<ChatMessageMenuAction> ChatMessageMenuController::menuActionsFor(const ChatMessage& message,
                                                                       bool onAttachment) const {
  const MessageBubbleFacts facts = MessageBubbleFacts::of(message, {}, m_forwarding->isForwardSelectionMode(), false);
  QList<ChatMessageMenuAction> actions = onAttachment ? facts.attachmentMenu : facts.textMenu;
  // Translation is offered only while a handler is set, since choosing it would otherwise do
  // nothing.
  if (!m_translateHandler) actions.removeAll(ChatMessageMenuAction::translate);
  return actions;
}

void ChatMessageMenuController::showMenuForTimelineRow(const std::shared_ptr<ChatMessage>& message,
                                                       const QRect& contentRect, bool onAttachment) {
  if (!m_page.isPageOpen() || !message) return;
  // contentRect is in viewport coordinates, as the mapping below starts from the viewport. The top
  // centre is used because the menu sits above its anchor.
  const QPoint topCentre(contentRect.center().x(), contentRect.top());
  const QPointF anchor = m_timeline->viewport()->mapTo(m_page.pageWidget()->window(), topCentre);
  showMessageContextMenu(message, anchor, menuActionsFor(*message, onAttachment));
}

void ChatMessageMenuController::showMessageContextMenu(std::shared_ptr<ChatMessage> message,
                                                       const QPointF& anchorInWindow,
                                                       QList<ChatMessageMenuAction> actions) {
  if (!m_page.isPageOpen() || !message || actions.isEmpty()) return;
  QWidget* host = m_page.pageWidget()->window();
  if (!host) return;
  hideMessageContextMenu();
  QList<ChatMessageContextMenuItem<ChatMessageMenuAction>> items;
  for (ChatMessageMenuAction action : actions) items.append(menuItemFor(action));
  // The callbacks live in the menu, which is parented outside this controller and may outlast it,
  // so they hold a QPointer. The message is captured by shared_ptr and stays valid even if its row
  // disappears.
  const QPointer<ChatMessageMenuController> self(this);
  auto* menu = new AnchoredChatMessageContextMenu<ChatMessageMenuAction>(
      host, anchorInWindow, items,
      [self, message](const ChatMessageMenuAction& action) {
        if (!self) return;
        // Hiding first lets the menu give back the keyboard focus before the action runs, so an
        // action such as quoting can then move it to the composer.
        self->hideMessageContextMenu();
        self->runMessageAction(message, action);
      },
      [self] {
        if (self) self->hideMessageContextMenu();
      },
      [self] {
        if (self) self->hideMessageContextMenu();
      });
  menu->setObjectName(QStringLiteral("chat-message-menu"));
  m_menu = menu;
  menu->show(host);
}

void ChatMessageMenuController::hideMessageContextMenu() {
  // The member is cleared before hide(), so a nested call made while the focus changes finds
  // nothing to close. deleteLater is needed because this often runs inside one of the menu's own
  // callbacks, whose captures must stay alive until it returns.
  QPointer<QWidget> menu = std::exchange(m_menu, nullptr);
  if (!menu) return;
  menu->hide();
  menu->deleteLater();
}

void ChatMessageMenuController::runMessageAction(std::shared_ptr<ChatMessage> message, ChatMessageMenuAction action) {
  if (!m_page.isPageOpen() || !message) return;
  switch (action) {
    case ChatMessageMenuAction::copy: copyMessage(*message); break;
    case ChatMessageMenuAction::quote: quoteMessage(*message); break;
    case ChatMessageMenuAction::forward:
      // The switch cannot await, so the coroutine is started detached, with a text describing its
      // failure.
      runDetached(m_forwarding->forwardSingleMessage(message), QStringLiteral("Forwarding a message failed"));
      break;
    case ChatMessageMenuAction::translate:
      if (m_translateHandler) m_translateHandler(message, QString());
      break;
    case ChatMessageMenuAction::multiSelect: m_forwarding->enterForwardSelection(message); break;
    case ChatMessageMenuAction::delete_:
      runDetached(m_destructive->deleteMessage(message), QStringLiteral("Deleting a message failed"));
      break;
  }
}

// ---- Copy and quote ----

void ChatMessageMenuController::copyMessage(const ChatMessage& message, const QString& selectedText) {
  // A blank selection counts as none and gives way to the whole message. Trimming serves only the
  // tests; the copied text keeps its own whitespace.
  QString text = selectedText.trimmed().isEmpty() ? message.text : selectedText;
  // A message without text but with an attachment copies the file name.
  if (text.trimmed().isEmpty() && message.attachment) text = message.attachment->fileName;
  if (text.trimmed().isEmpty()) return;
  QApplication::clipboard()->setText(text);
  AppToast::showWithContext(m_page.pageWidget(), QStringLiteral("已复制"));
}

// Source "  hi\n there " from Ann with an empty draft gives "> Ann: hi there" and two line breaks.
// With the draft "ok" the result is "ok", a line break, then that same quote. A blank source gives
// nullopt and leaves the draft to the caller.
std::optional<QString> ChatMessageMenuController::quotedComposerText(const QString& existing, const QString& senderName,
                                                                     const QString& source) {
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  QString text = source.trimmed();
  if (text.isEmpty()) return std::nullopt;
  text.replace(whitespace, QStringLiteral(" "));
  // Measured after whitespace runs were collapsed, so each run counts as one character. A text of
  // 100 becomes 80 plus three dots, 83 in all; one of exactly 80 is kept whole.
  if (text.size() > kQuoteLength) text = text.left(kQuoteLength) + QStringLiteral("...");
  const QString quote = QStringLiteral("> ") + senderName + QStringLiteral(": ") + text + QStringLiteral("\n\n");
  return existing.trimmed().isEmpty() ? quote : existing + QStringLiteral("\n") + quote;
}

void ChatMessageMenuController::quoteMessage(const ChatMessage& message, const QString& selectedText) {
  const QString source = selectedText.trimmed().isEmpty() ? message.text : selectedText;
  auto* composer = qobject_cast<ChatComposer*>(m_page.pageComposer());
  // A missing composer is treated as an empty draft here, so a message without quotable text is
  // still reported before the composer check further down.
  const QString existing = composer && composer->controller() ? composer->controller()->text() : QString();
  const std::optional<QString> next = quotedComposerText(existing, message.senderName, source);
  if (!next) {
    AppToast::showWithContext(m_page.pageWidget(), QStringLiteral("没有可引用的文本"));
    return;
  }
  if (!composer || !composer->controller()) return;
  TextEditingValue value;
  value.text = *next;
  // Puts the caret after the quote's closing line breaks, so typing continues below it.
  value.selection = TextSelection::collapsed(int(next->size()));
  composer->controller()->setValue(value);
  composer->setFocus();
}

}  // namespace tovan
