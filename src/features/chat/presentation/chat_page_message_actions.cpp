// The chat page's message menu and actions (copy, quote, delete, clear) and forwarding (selection, mode,
// targets, confirmation).
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/chat_composer.h"
#include "features/chat/presentation/chat_destructive_dialogs.h"
#include "features/chat/presentation/chat_message_context_menu.h"
#include "features/chat/presentation/chat_page.h"
#include "features/chat/presentation/chat_page_host.h"
#include "features/chat/presentation/chat_timeline_view.h"
#include "features/chat/presentation/forward_bundle_views.h"
#include "features/chat/presentation/forward_views.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kPendingText = QStringLiteral("操作已提交，将自动同步");
const QString kConnectionUnavailable = QStringLiteral("聊天连接不可用，请稍后重试。");
const QString kDeleteFailed = QStringLiteral("删除消息失败，请稍后重试");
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
  // Reached only for a value outside the cases above. The switch has no default, which lets a
  // compiler warn when a new action lacks an entry.
  return {action, {}, QString(), false};
}

// The trimmed server id, or an empty string when the message has none. The forward selection and
// server deletion go by this id, while rows are removed by the local ChatMessage::id.
QString serverIdOf(const ChatMessage& message) { return message.serverMessageId.value_or(QString()).trimmed(); }

// The selection bar's buttons: filled blue "转发", outlined "取消选择".
void styleSelectionButton(QPushButton* button, bool filled, const V4ThemeColors& colors) {
  // The 22px corner radius in both style sheets is half of this height, which gives the buttons
  // round ends; change them together.
  button->setMinimumHeight(44);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(kitFont(15, QFont::Medium));
  const QColor blue = QColor::fromRgba(0xFF2F80ED);
  if (filled) {
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; }"
                                         "QPushButton:disabled { background: %2; color: %3; }")
                              .arg(styleSheetColor(blue), styleSheetColor(colors.alternatePanel),
                                   styleSheetColor(colors.tertiaryText)));
  } else {
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                         " border-radius: 22px; } QPushButton:hover { background: %3; }")
                              .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.border),
                                   styleSheetColor(withAlpha(colors.primaryText, 0.06))));
  }
}

// "已选择 N 条" over the top of the timeline; presses pass through.
class SelectionPill final : public QLabel {
 public:
  explicit SelectionPill(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("forward-selection-count"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(kitFont(16));
    setContentsMargins(12, 6, 12, 6);
    setAlignment(Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colors.panel;
    fill.setAlphaF(0.92f);
    painter.setPen(QPen(colors.hairline, 1));
    painter.setBrush(fill);
    // The half-pixel inset puts the 1px outline on whole pixels and keeps its outer half from
    // being clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // The label opens its own painter on the same widget, so this one has to end first. The order
    // also matters for the result: the text is drawn over the fill.
    painter.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

// ---- Menu ----

QList<ChatMessageMenuAction> ChatPage::menuActionsFor(const ChatMessage& message, bool onAttachment) const {
  const MessageBubbleFacts facts = MessageBubbleFacts::of(message, {}, m_forwardSelectionMode, false);
  QList<ChatMessageMenuAction> actions = onAttachment ? facts.attachmentMenu : facts.textMenu;
  if (!m_translateHandler) actions.removeAll(ChatMessageMenuAction::translate);
  return actions;
}

QPointF ChatPage::menuAnchorFor(const QRect& contentRect) const {
  // The rectangle is in viewport coordinates and the menu wants window coordinates. A rectangle at
  // x 100, y 50 and 201 wide gives (200, 50); with the viewport at (0, 60) in the window, the
  // anchor is (200, 110).
  const QPoint topCentre(contentRect.center().x(), contentRect.top());
  return m_timeline->viewport()->mapTo(window(), topCentre);
}

void ChatPage::showMessageContextMenu(std::shared_ptr<ChatMessage> message, const QPointF& anchorInWindow,
                                      QList<ChatMessageMenuAction> actions) {
  if (!isShown() || !message || actions.isEmpty()) return;
  QWidget* host = window();
  if (!host) return;
  // m_messageMenu holds one menu, so the open one is closed before its pointer is overwritten;
  // otherwise nothing here could hide it any more.
  hideMessageContextMenu();
  QList<ChatMessageContextMenuItem<ChatMessageMenuAction>> items;
  for (ChatMessageMenuAction action : actions) items.append(menuItemFor(action));
  // The callbacks may run after the page is gone, so they hold it weakly. The message is held by
  // shared_ptr and stays valid while the menu is open, even if its row leaves the conversation.
  const QPointer<ChatPage> self(this);
  auto* menu = new AnchoredChatMessageContextMenu<ChatMessageMenuAction>(
      host, anchorInWindow, items,
      [self, message](const ChatMessageMenuAction& action) {
        if (!self) return;
        // The menu closes before the action runs, so it is not left open under a dialog the action
        // shows. Its deletion is deferred, so this callback can go on using its captures after the
        // call.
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
  m_messageMenu = menu;
  menu->show(host);
}

void ChatPage::hideMessageContextMenu() {
  // The member is emptied before hide(), so a dismiss callback fired while hiding comes back to an
  // empty slot and returns at once.
  QPointer<QWidget> menu = std::exchange(m_messageMenu, nullptr);
  if (!menu) return;
  menu->hide();
  menu->deleteLater();
}

void ChatPage::runMessageAction(std::shared_ptr<ChatMessage> message, ChatMessageMenuAction action) {
  if (!isShown() || !message) return;
  switch (action) {
    case ChatMessageMenuAction::copy: copyMessage(*message); break;
    case ChatMessageMenuAction::quote: quoteMessage(*message); break;
    case ChatMessageMenuAction::forward:
      // deleteMessage and forwardSingleMessage are coroutines that wait for dialogs, so they run
      // detached. Each takes its own shared_ptr, which keeps the message alive after this function
      // has returned.
      runDetached(forwardSingleMessage(message), QStringLiteral("Forwarding a message failed"));
      break;
    case ChatMessageMenuAction::translate:
      if (m_translateHandler) m_translateHandler(message, QString());
      break;
    case ChatMessageMenuAction::multiSelect: enterForwardSelection(message); break;
    case ChatMessageMenuAction::delete_:
      runDetached(deleteMessage(message), QStringLiteral("Deleting a message failed"));
      break;
  }
}

// ---- Copy and quote ----

void ChatPage::copyMessage(const ChatMessage& message, const QString& selectedText) {
  // Falls back in steps: the selected text, the message's text, then the attachment's file name. A
  // blank message with an attachment "plan.pdf" copies "plan.pdf". Blankness is tested on trimmed
  // text, but what is copied keeps its outer spaces.
  QString text = selectedText.trimmed().isEmpty() ? message.text : selectedText;
  if (text.trimmed().isEmpty() && message.attachment) text = message.attachment->fileName;
  if (text.trimmed().isEmpty()) return;
  QApplication::clipboard()->setText(text);
  AppToast::showWithContext(this, QStringLiteral("已复制"));
}

std::optional<QString> ChatPage::quotedComposerText(const QString& existing, const QString& senderName,
                                                    const QString& source) {
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  QString text = source.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Whitespace is collapsed before the length is checked, so the limit counts the text as it will
  // be shown: "a\n\n  b" counts as the 3 units of "a b". A text of exactly 80 units stays whole,
  // and one of 100 becomes 80 plus "...".
  text.replace(whitespace, QStringLiteral(" "));
  if (text.size() > kQuoteLength) text = text.left(kQuoteLength) + QStringLiteral("...");
  const QString quote = QStringLiteral("> ") + senderName + QStringLiteral(": ") + text + QStringLiteral("\n\n");
  // With "hi" in the composer, the sender "Bot" and the source "ok", the result is "hi\n> Bot:
  // ok\n\n". Existing text that is only whitespace is replaced by the quote.
  return existing.trimmed().isEmpty() ? quote : existing + QStringLiteral("\n") + quote;
}

void ChatPage::quoteMessage(const ChatMessage& message, const QString& selectedText) {
  const QString source = selectedText.trimmed().isEmpty() ? message.text : selectedText;
  auto* composer = qobject_cast<ChatComposer*>(m_composer);
  const QString existing = composer && composer->controller() ? composer->controller()->text() : QString();
  const std::optional<QString> next = quotedComposerText(existing, message.senderName, source);
  // Tested before the composer, so a blank message gets its toast even when there is no composer
  // to quote into.
  if (!next) {
    AppToast::showWithContext(this, QStringLiteral("没有可引用的文本"));
    return;
  }
  if (!composer || !composer->controller()) return;
  TextEditingValue value;
  value.text = *next;
  // The caret goes behind the blank line, so the user types below the quote. Text and caret are
  // set as one value, which leaves no moment with the new text and an old caret.
  value.selection = TextSelection::collapsed(int(next->size()));
  composer->controller()->setValue(value);
  composer->setFocus();
}

// ---- Destructive actions ----

QCoro::Task<void> ChatPage::deleteMessage(std::shared_ptr<ChatMessage> message) {
  // The page may be destroyed while a dialog or the server is awaited, so after every co_await
  // self is tested before the page is used again.
  const QPointer<ChatPage> self(this);
  const bool confirmed = co_await showDeleteMessageConfirmationDialog(this);
  if (!confirmed || !self || !self->isShown()) co_return;
  ChatDestructiveActionsViewModel* actions = self->m_host->chatDestructiveActionsViewModel();
  if (!actions) {
    AppToast::showWithContext(self, kConnectionUnavailable);
    co_return;
  }
  // Looked up after the dialog, so the ids come from the conversation as it is once the user has
  // confirmed.
  const std::shared_ptr<Conversation> conversation = self->tryResolveConversation();
  const QString remoteId = conversation ? conversation->remoteConversationId.value_or(QString()).trimmed() : QString();
  const QString messageId = serverIdOf(*message);
  // The server needs both ids. A message or conversation without one cannot be deleted there, so
  // the row stays and the user sees the failure text.
  if (remoteId.isEmpty() || messageId.isEmpty()) {
    AppToast::showWithContext(self, kDeleteFailed);
    co_return;
  }
  ChatDestructiveActionOutcome outcome = ChatDestructiveActionOutcome::applied;
  try {
    const QStringList ids{messageId};
    outcome = co_await actions->deleteMessages(remoteId, ids);
  } catch (...) {
    if (self && self->isShown()) AppToast::showWithContext(self, kDeleteFailed);
    co_return;
  }
  if (!self || !self->isShown()) co_return;
  // A pending deletion leaves the row in place; only an applied one goes on to remove it from the
  // view.
  if (outcome == ChatDestructiveActionOutcome::pending) {
    AppToast::showWithContext(self, kPendingText);
    co_return;
  }
  self->removeMessageFromCurrentView(*message);
}

void ChatPage::removeMessageFromCurrentView(const ChatMessage& message) {
  // Both ids are copied before the row is erased, so nothing below reads from a message whose list
  // entry is gone.
  const QString id = message.id;
  const QString serverId = serverIdOf(message);
  if (const std::shared_ptr<Conversation> conversation = tryResolveConversation()) {
    conversation->messages().removeIf([&](const std::shared_ptr<ChatMessage>& m) { return m && m->id == id; });
  }
  if (!serverId.isEmpty()) m_forwardSelection.remove(serverId);
  // Deleting the last selected message also ends selection mode. This is settled before the
  // composer area and the redraw, which are to show the new state.
  if (m_forwardSelectionMode && m_forwardSelection.isEmpty()) m_forwardSelectionMode = false;
  updateComposerArea(m_disabledText);
  redraw();
}

QCoro::Task<void> ChatPage::confirmClearChat() {
  const QPointer<ChatPage> self(this);
  // Taken before the dialog and held by shared_ptr, so the history cleared is that of the
  // conversation the user was asked about.
  const std::shared_ptr<Conversation> conversation = tryResolveConversation();
  if (!conversation) co_return;
  const bool confirmed = co_await showClearChatConfirmationDialog(this);
  if (!confirmed || !self || !self->isShown()) co_return;
  ChatDestructiveActionOutcome outcome = ChatDestructiveActionOutcome::applied;
  try {
    outcome = co_await self->m_host->clearConversationHistory(conversation);
  } catch (...) {
    if (self && self->isShown()) AppToast::showWithContext(self, QStringLiteral("清空聊天记录失败，请稍后重试"));
    co_return;
  }
  if (!self || !self->isShown()) co_return;
  // The page only reports the outcome and removes no rows itself, unlike deleteMessage.
  AppToast::showWithContext(self, outcome == ChatDestructiveActionOutcome::pending ? kPendingText
                                                                                  : QStringLiteral("聊天记录已清空"));
}

// ---- Forward selection ----

void ChatPage::buildForwardSelectionChrome(QVBoxLayout* column) {
  // Creates the bar and the pill hidden; updateForwardSelectionChrome shows and fills them. The
  // bar takes a row in the given column, while the pill is a free child of the message area and
  // has to be sized and placed by hand.
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_selectionBar = new QWidget(m_content);
  m_selectionBar->setObjectName(QStringLiteral("forward-selection-bar"));
  auto* row = new QHBoxLayout(m_selectionBar);
  row->setContentsMargins(12, 8, 12, 10);
  row->setSpacing(10);
  auto* forward = new QPushButton(QStringLiteral("转发"), m_selectionBar);
  forward->setObjectName(QStringLiteral("forward-selection-forward"));
  auto* cancel = new QPushButton(QStringLiteral("取消选择"), m_selectionBar);
  cancel->setObjectName(QStringLiteral("forward-selection-cancel"));
  styleSelectionButton(forward, true, colors);
  styleSelectionButton(cancel, false, colors);
  row->addWidget(forward, 1);
  row->addWidget(cancel, 1);
  m_selectionBar->hide();
  column->addWidget(m_selectionBar);
  connect(forward, &QPushButton::clicked, this,
          [this] { runDetached(startForwardFlow(), QStringLiteral("Forwarding failed")); });
  connect(cancel, &QPushButton::clicked, this, [this] { exitForwardSelection(); });
  m_selectionPill = new SelectionPill(m_messageArea);
  m_selectionPill->hide();
}

void ChatPage::updateForwardSelectionChrome() {
  // The bar and the pill are created together, so this one test covers both.
  if (!m_selectionBar) return;
  m_selectionBar->setVisible(m_forwardSelectionMode);
  if (auto* forward = m_selectionBar->findChild<QPushButton*>(QStringLiteral("forward-selection-forward"))) {
    forward->setEnabled(!m_forwardSelection.isEmpty());
  }
  auto* pill = static_cast<QLabel*>(m_selectionPill);
  pill->setText(QStringLiteral("已选择 ") + QString::number(m_forwardSelection.size()) + QStringLiteral(" 条"));
  pill->setVisible(m_forwardSelectionMode);
  if (m_forwardSelectionMode) {
    QPalette palette = pill->palette();
    palette.setColor(QPalette::WindowText, V4ThemeColors::of(this).primaryText);
    pill->setPalette(palette);
    // Comes after the new text, since the width depends on the count, and before the move, which
    // uses that width: a 120px pill in a 400px area lands at x = 140.
    pill->adjustSize();
    pill->move((m_messageArea->width() - pill->width()) / 2, 8);
    // The pill shares its parent with the stacked views, so it is raised to stay above them.
    pill->raise();
  }
}

void ChatPage::enterForwardSelection(const std::shared_ptr<ChatMessage>& message) {
  if (!isShown() || !message || !isForwardableChatMessage(*message)) return;
  const QString key = chatMessageKeyId(*message);
  // Measured before the rebuild, because selection mode may move the rows; correctAnchor then
  // brings this message back to the same height.
  const std::optional<int> top = messageTop(key);
  m_forwardSelectionMode = true;
  m_forwardSelection.insert(serverIdOf(*message));
  updateComposerArea(m_disabledText);
  rebuild();
  if (top) {
    const QPointer<ChatPage> self(this);
    const int captured = *top;
    // The correction waits until after the next frame, unlike in toggleForwardSelection, where it
    // follows the rebuild directly. The page may close in between, hence the test in the callback.
    FrameScheduler::instance().afterNextFrame(this, [self, key, captured] {
      if (self && self->isShown()) self->correctAnchor(key, captured);
    });
  }
}

void ChatPage::toggleForwardSelection(const std::shared_ptr<ChatMessage>& message) {
  if (!isShown() || !m_forwardSelectionMode || !message || !isForwardableChatMessage(*message)) return;
  const QString id = serverIdOf(*message);
  // QSet::remove tells whether the id was there: if so it is now deselected, if not it is added.
  // Deselecting the last message keeps selection mode on, and the forward button is disabled at a
  // count of zero.
  if (!m_forwardSelection.remove(id)) m_forwardSelection.insert(id);
  updateComposerArea(m_disabledText);
  const QString key = chatMessageKeyId(*message);
  const std::optional<int> top = messageTop(key);
  rebuild();
  if (top) correctAnchor(key, *top);
}

void ChatPage::exitForwardSelection() {
  if (!m_forwardSelectionMode && m_forwardSelection.isEmpty()) return;
  // The anchor is the first selected message, in conversation order, for which the timeline has a
  // content rectangle. It has to be found before the selection is cleared, since the search reads
  // that set.
  std::optional<QString> anchorKey;
  if (const std::shared_ptr<Conversation> conversation = tryResolveConversation()) {
    for (const auto& message : conversation->messages()) {
      if (!message || !m_forwardSelection.contains(serverIdOf(*message))) continue;
      const QString key = chatMessageKeyId(*message);
      if (m_timeline->messageContentRect(QStringLiteral("chat-message-item:") + key)) {
        anchorKey = key;
        break;
      }
    }
  }
  const std::optional<int> top = anchorKey ? messageTop(*anchorKey) : std::nullopt;
  m_forwardSelectionMode = false;
  m_forwardSelection.clear();
  updateComposerArea(m_disabledText);
  // A closed page still drops its selection, but is not rebuilt.
  if (!isShown()) return;
  rebuild();
  if (anchorKey && top) correctAnchor(*anchorKey, *top);
}

// ---- Forwarding ----

QCoro::Task<void> ChatPage::startForwardFlow() {
  const QPointer<ChatPage> self(this);
  const std::shared_ptr<Conversation> conversation = tryResolveConversation();
  if (!conversation) co_return;
  // Messages are gathered in conversation order, not in the order they were picked. kept holds the
  // ids already taken, so two rows with the same server id are forwarded once.
  QList<std::shared_ptr<ChatMessage>> messages;
  QSet<QString> kept;
  for (const auto& message : conversation->messages()) {
    if (!message || !isForwardableChatMessage(*message)) continue;
    const QString id = serverIdOf(*message);
    if (!m_forwardSelection.contains(id) || kept.contains(id)) continue;
    kept.insert(id);
    messages.append(message);
  }
  // Fewer matches than selected ids means some messages have left the conversation or can no
  // longer be forwarded. With 5 selected and 3 left, the selection shrinks to 3, a toast says so
  // and the flow goes on; with none left, selection mode ends and only the next toast appears.
  if (kept.size() < m_forwardSelection.size()) {
    m_forwardSelection = kept;
    if (kept.isEmpty()) m_forwardSelectionMode = false;
    updateComposerArea(m_disabledText);
    redraw();
    if (!messages.isEmpty()) AppToast::showWithContext(this, QStringLiteral("已剔除不可转发的消息"));
  }
  if (messages.isEmpty()) {
    AppToast::showWithContext(this, QStringLiteral("没有可转发的消息"));
    co_return;
  }
  // Checked before the first dialog, so the user does not choose a mode for a selection that is
  // too large.
  if (messages.size() > kForwardMaxSourceMessages) {
    AppToast::showWithContext(this, forwardTooManyMessagesText());
    co_return;
  }
  const std::optional<ForwardMode> mode = co_await showForwardModePicker(this);
  if (!mode || !self || !self->isShown()) co_return;
  // The messages are passed as shared pointers, so a change to the selection or the conversation
  // during the dialogs does not alter what is forwarded.
  co_await self->forwardMessages(true, messages, *mode);
}

QCoro::Task<void> ChatPage::forwardSingleMessage(std::shared_ptr<ChatMessage> message) {
  if (!message || !isForwardableChatMessage(*message)) co_return;
  const QList<std::shared_ptr<ChatMessage>> messages{message};
  co_await forwardMessages(false, messages, ForwardMode::single);
}

QCoro::Task<void> ChatPage::forwardMessages(bool fromSelection, QList<std::shared_ptr<ChatMessage>> messages,
                                            ForwardMode mode) {
  const QPointer<ChatPage> self(this);
  ChatPageHost* host = m_host;
  const QList<ForwardTarget> candidates = forwardTargetsFromConversations(host->chatConversations());
  const std::optional<QList<ForwardTarget>> targets = co_await pickForwardTargets(this, candidates, kForwardMaxTargets);
  // No target list ends the flow without a toast and leaves the selection as it was, so the user
  // can start again from it.
  if (!self || !self->isShown() || !targets) co_return;
  const bool confirmed =
      co_await showForwardConfirmationDialog(self, int(messages.size()), mode, int(targets->size()));
  if (!confirmed || !self || !self->isShown()) co_return;
  const QList<ForwardTarget> chosen = *targets;
  const std::optional<QString> clientMessageId = co_await host->forwardSelectedMessages(messages, mode, chosen);
  // Without a client message id nothing is announced and the selection stays. With one, selection
  // mode ends only if the messages came from it; a message forwarded from its own menu leaves the
  // mode alone.
  if (!self || !self->isShown() || !clientMessageId) co_return;
  if (fromSelection) self->exitForwardSelection();
  AppToast::showWithContext(self, QStringLiteral("正在转发..."));
}

QWidget* ChatPage::openForwardBundle(const std::shared_ptr<ChatMessage>& message) {
  if (!isShown() || !message || m_forwardSelectionMode) return nullptr;
  auto* page = new ForwardBundleDetailPage(message);
  return presentChatPage(this, page) ? page : nullptr;
}

}  // namespace tovan
