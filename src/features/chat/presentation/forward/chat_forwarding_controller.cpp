/*
 * Keeps a mode flag and a set of selected server ids, and turns them into a forward request
 * through a chain of awaited dialogs. Entering, toggling and exiting change that state first, then
 * refresh the composer area, rebuild the page and put a known message back at its earlier offset
 * so the timeline doesn't jump. The batch flow and the single-message flow meet in
 * forwardMessages, which asks for targets and a confirmation before it calls the host. The
 * controller or the page can go away during a wait, so both are tested again before the coroutine
 * goes on.
 */
#include "features/chat/presentation/forward/chat_forwarding_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/forward/forward_bundle_views.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/page/chat_page_context.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "features/chat/presentation/timeline/chat_scroll_anchoring.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// Empty when the message has no server id or a blank one. The selection stores ids in this trimmed
// form, so a message must be looked up through this function to match.
QString forwardServerIdOf(const ChatMessage& message) { return message.serverMessageId.value_or(QString()).trimmed(); }

// The selection bar's buttons: filled accent "转发", outlined "取消选择".
void styleSelectionButton(QPushButton* button, bool filled, const V4ThemeColors& colors) {
  // The radius of 22 in the style sheets is half this height, which gives fully round ends. A
  // change to one needs the other.
  button->setMinimumHeight(44);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(kitFont(15, QFont::Medium));
  if (filled) {
    // The arguments follow the marker numbers, not their places in the text: %1 is the accent, %2
    // and %3 the disabled pair, %4 the text on the accent.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %4; border: none; border-radius: 22px; }"
                                         "QPushButton:disabled { background: %2; color: %3; }")
                              .arg(styleSheetColor(colors.accent), styleSheetColor(colors.alternatePanel),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.onAccent)));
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
    // Colors are looked up on each paint, so a repaint after a theme change is enough to update
    // the pill.
    QColor fill = colors.panel;
    fill.setAlphaF(0.92f);
    painter.setPen(QPen(colors.hairline, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1 px outline inside the widget; drawn on the edge itself,
    // half of it would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // QLabel paints the text over this background with its own painter, and a widget can have only
    // one active painter at a time.
    painter.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

// The page is held by reference and the rest as plain pointers that are not deleted here, so they
// all have to outlive the controller.
ChatForwardingController::ChatForwardingController(ChatPageContext& page, ChatTimelineView* timeline,
                                                   QStackedWidget* messageArea, ChatScrollAnchoring* scroll,
                                                   QObject* parent)
    : QObject(parent), m_page(page), m_timeline(timeline), m_messageArea(messageArea), m_scroll(scroll) {}

// ---- Selection chrome ----

void ChatForwardingController::buildChrome(QWidget* content, QVBoxLayout* column) {
  const V4ThemeColors colors = V4ThemeColors::of(m_page.pageWidget());
  m_selectionBar = new QWidget(content);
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
  // A click handler can't await, so the flow runs detached.
  connect(forward, &QPushButton::clicked, this,
          [this] { runDetached(startForwardFlow(), QStringLiteral("Forwarding failed")); });
  connect(cancel, &QPushButton::clicked, this, [this] { exitForwardSelection(); });
  // The pill is a child of the message area but in no layout, so updateChrome has to size and
  // place it by hand.
  m_selectionPill = new SelectionPill(m_messageArea);
  m_selectionPill->hide();
}

// Brings the widgets in line with the mode and the selection. It can be called repeatedly, since
// it derives everything from those two fields.
void ChatForwardingController::updateChrome() {
  // Before buildChrome there is nothing to update. The pill is created in the same call as the
  // bar, so this one test covers both.
  if (!m_selectionBar) return;
  m_selectionBar->setVisible(m_selectionMode);
  // The button isn't kept in a field; it is found by the object name buildChrome gave it, so the
  // two strings must stay equal.
  if (auto* forward = m_selectionBar->findChild<QPushButton*>(QStringLiteral("forward-selection-forward"))) {
    forward->setEnabled(!m_selection.isEmpty());
  }
  // The field is a plain QWidget because the pill's class is local to this source. The cast holds
  // as long as buildChrome is the one place that sets it.
  auto* pill = static_cast<QLabel*>(m_selectionPill);
  pill->setText(QStringLiteral("已选择 ") + QString::number(m_selection.size()) + QStringLiteral(" 条"));
  pill->setVisible(m_selectionMode);
  if (m_selectionMode) {
    QPalette palette = pill->palette();
    palette.setColor(QPalette::WindowText, V4ThemeColors::of(m_page.pageWidget()).primaryText);
    pill->setPalette(palette);
    // The width changes with the digits of the count, so the pill is resized before it is
    // centered. In an area 400 wide, a pill of 120 lands at x = 140.
    pill->adjustSize();
    pill->move((m_messageArea->width() - pill->width()) / 2, 8);
    pill->raise();
  }
}

// ---- Selection ----

void ChatForwardingController::enterForwardSelection(const std::shared_ptr<ChatMessage>& message) {
  // Calling this while the mode is already on just adds the message; adding one that is already
  // selected leaves the set as it is.
  if (!m_page.isPageOpen() || !message || !isForwardableChatMessage(*message)) return;
  const QString key = chatMessageKeyId(*message);
  // Has to be read before the refresh and the rebuild below, which can move the message.
  const std::optional<int> top = m_scroll->messageTop(key);
  m_selectionMode = true;
  m_selection.insert(forwardServerIdOf(*message));
  m_page.refreshComposerArea();
  m_page.rebuildPage();
  if (top) {
    // The callback runs a frame later, when the controller may be deleted or the page closed, so
    // it holds a weak pointer and tests both.
    const QPointer<ChatForwardingController> self(this);
    const int captured = *top;
    FrameScheduler::instance().afterNextFrame(m_page.pageWidget(), [self, key, captured] {
      if (self && self->m_page.isPageOpen()) self->m_scroll->correctAnchor(key, captured);
    });
  }
}

// Flips one message, and does so only inside the mode. Deselecting the last message leaves the
// mode on with an empty set, and updateChrome then disables the forward button.
void ChatForwardingController::toggleForwardSelection(const std::shared_ptr<ChatMessage>& message) {
  if (!m_page.isPageOpen() || !m_selectionMode || !message || !isForwardableChatMessage(*message)) return;
  const QString id = forwardServerIdOf(*message);
  // remove reports whether the id was present, so this one line toggles: {a, b} with b gives {a},
  // and b again gives {a, b}.
  if (!m_selection.remove(id)) m_selection.insert(id);
  m_page.refreshComposerArea();
  const QString key = chatMessageKeyId(*message);
  // Read after the composer refresh, so the correction covers just the shift caused by the
  // rebuild.
  const std::optional<int> top = m_scroll->messageTop(key);
  m_page.rebuildPage();
  if (top) m_scroll->correctAnchor(key, *top);
}

void ChatForwardingController::exitForwardSelection() {
  if (!m_selectionMode && m_selection.isEmpty()) return;
  // The anchor is the first selected message, in conversation order, that the timeline has a
  // rectangle for. With messages 3, 9 and 12 selected and no rectangle for 3, it is 9.
  std::optional<QString> anchorKey;
  if (const std::shared_ptr<Conversation> conversation = m_page.pageConversation()) {
    for (const auto& message : conversation->messages()) {
      if (!message || !m_selection.contains(forwardServerIdOf(*message))) continue;
      const QString key = chatMessageKeyId(*message);
      if (m_timeline->messageContentRect(QStringLiteral("chat-message-item:") + key)) {
        anchorKey = key;
        break;
      }
    }
  }
  // The search above needs the selection and this offset needs the old layout, so both come before
  // the state is cleared.
  const std::optional<int> top = anchorKey ? m_scroll->messageTop(*anchorKey) : std::nullopt;
  m_selectionMode = false;
  m_selection.clear();
  m_page.refreshComposerArea();
  // The state is reset even for a closed page; only the rebuild and the scroll correction are
  // skipped.
  if (!m_page.isPageOpen()) return;
  m_page.rebuildPage();
  if (anchorKey && top) m_scroll->correctAnchor(*anchorKey, *top);
}

// Changes the state only and asks for no refresh or rebuild.
void ChatForwardingController::dropFromSelection(const QString& serverMessageId) {
  if (!serverMessageId.isEmpty()) m_selection.remove(serverMessageId);
  if (m_selectionMode && m_selection.isEmpty()) m_selectionMode = false;
}

// ---- Forwarding ----

QCoro::Task<void> ChatForwardingController::startForwardFlow() {
  const AwaitGuard guard(this);
  const std::shared_ptr<Conversation> conversation = m_page.pageConversation();
  if (!conversation) co_return;
  QWidget* context = m_page.pageWidget();
  QList<std::shared_ptr<ChatMessage>> messages;
  // The set has no order, so the conversation is walked to get the messages in conversation order.
  // This set also drops a second message with an id already taken.
  QSet<QString> kept;
  for (const auto& message : conversation->messages()) {
    if (!message || !isForwardableChatMessage(*message)) continue;
    const QString id = forwardServerIdOf(*message);
    if (!m_selection.contains(id) || kept.contains(id)) continue;
    kept.insert(id);
    messages.append(message);
  }
  // kept is a subset of the selection, so comparing sizes is enough to spot lost ids. If {a, b, c}
  // is selected and b can no longer be forwarded, the selection shrinks to {a, c}.
  if (kept.size() < m_selection.size()) {
    m_selection = kept;
    if (kept.isEmpty()) m_selectionMode = false;
    m_page.refreshComposerArea();
    m_page.redrawPage();
    // Skipped when nothing is left, because the toast below already says so.
    if (!messages.isEmpty()) AppToast::showWithContext(context, QStringLiteral("已剔除不可转发的消息"));
  }
  if (messages.isEmpty()) {
    AppToast::showWithContext(context, QStringLiteral("没有可转发的消息"));
    co_return;
  }
  // The selection and the mode stay as they are, so the user can deselect some messages and try
  // again.
  if (messages.size() > kForwardMaxSourceMessages) {
    AppToast::showWithContext(context, forwardTooManyMessagesText());
    co_return;
  }
  const std::optional<ForwardMode> mode = co_await showForwardModePicker(context);
  // The guard is tested before it is used to reach the page; the order of these conditions
  // matters.
  if (!mode || !guard || !guard->m_page.isPageOpen()) co_return;
  co_await guard->forwardMessages(true, messages, *mode);
}

// The message comes by value so that the suspended coroutine holds its own reference; a reference
// parameter could dangle once the caller returns.
QCoro::Task<void> ChatForwardingController::forwardSingleMessage(std::shared_ptr<ChatMessage> message) {
  if (!message || !isForwardableChatMessage(*message)) co_return;
  const QList<std::shared_ptr<ChatMessage>> messages{message};
  // Passing false leaves the selection alone when the forward succeeds.
  co_await forwardMessages(false, messages, ForwardMode::single);
}

// The shared last stage of both flows. Leaving at any step before the host returns an id ends it
// without a toast and with the selection intact.
QCoro::Task<void> ChatForwardingController::forwardMessages(bool fromSelection,
                                                            QList<std::shared_ptr<ChatMessage>> messages,
                                                            ForwardMode mode) {
  const AwaitGuard guard(this);
  // The page widget can be destroyed while a dialog is awaited; the weak pointer then turns null.
  const QPointer<QWidget> context = m_page.pageWidget();
  ChatPageHost* host = m_page.pageHost();
  const QList<ForwardTarget> candidates = forwardTargetsFromConversations(host->chatConversations());
  const std::optional<QList<ForwardTarget>> targets =
      co_await pickForwardTargets(context, candidates, kForwardMaxTargets);
  if (!guard || !guard->m_page.isPageOpen() || !targets) co_return;
  const bool confirmed =
      co_await showForwardConfirmationDialog(context, int(messages.size()), mode, int(targets->size()));
  if (!confirmed || !guard || !guard->m_page.isPageOpen()) co_return;
  const QList<ForwardTarget> chosen = *targets;
  const std::optional<QString> clientMessageId = co_await host->forwardSelectedMessages(messages, mode, chosen);
  if (!guard || !guard->m_page.isPageOpen() || !clientMessageId) co_return;
  // The selection is given up only once the host has returned a client message id, so a failed
  // attempt can be repeated with the same messages.
  if (fromSelection) guard->exitForwardSelection();
  AppToast::showWithContext(context, QStringLiteral("正在转发..."));
}

// Returns the presented page, or null when the page is closed, the message is null, selection mode
// is on or the page couldn't be presented.
QWidget* ChatForwardingController::openForwardBundle(const std::shared_ptr<ChatMessage>& message) {
  if (!m_page.isPageOpen() || !message || m_selectionMode) return nullptr;
  ForwardBundleAttachmentActions actions;
  ChatPageHost* host = m_page.pageHost();
  QPointer<QWidget> context = m_page.pageWidget();
  // Resolving an image needs no widget, so it has no context check. The three actions below pass
  // the page widget on and do nothing once it is gone.
  actions.resolveImage = [host](ChatAttachment attachment) {
    return host->resolveAttachmentImagePath(std::move(attachment));
  };
  actions.previewImages = [host, context](QList<ChatAttachment> images, int start) {
    if (context) host->previewImageAttachments(context, std::move(images), start);
  };
  actions.open = [host, context](ChatAttachment attachment) {
    if (context) host->openAttachment(context, std::move(attachment));
  };
  actions.download = [host, context](ChatAttachment attachment) {
    if (context) host->downloadAttachment(context, std::move(attachment));
  };
  // With an empty bundle argument the detail page falls back to the message's own bundle.
  auto* page = new ForwardBundleDetailPage(message, {}, nullptr, std::move(actions));
  return presentChatPage(m_page.pageWidget(), page) ? page : nullptr;
}

}  // namespace tovan
