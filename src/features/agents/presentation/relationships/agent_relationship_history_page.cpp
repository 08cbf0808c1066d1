/*
 * Shows the messages of one relationship read-only, with a menu for editing permissions and for
 * deleting. The first show starts the load; from then on the view model's changed signal drives
 * rebuild, which refreshes name and menu and passes on to rebuildMessages for the body. Scrolling
 * near the top fetches older messages and then shifts the offset so that the same messages stay in
 * view. Work that waits runs as detached coroutines, which check after a wait that the page still
 * exists and, where it matters, is visible. Closing reports whether the relationship was deleted,
 * through a signal and the navigator's result.
 */
#include "features/agents/presentation/relationships/agent_relationship_history_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/state_error.h"
#include "core/time/instant.h"
#include "features/agents/presentation/relationships/agent_connection_management_tile.h"
#include "features/agents/presentation/relationships/agent_relationship_history_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_management_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_notices.h"
#include "shared/widgets/app_status_message.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// "只读查看" on the primary colour at 10 %, with a 1 px border at 18 %.
class ReadOnlyBadge final : public QWidget {
 public:
  explicit ReadOnlyBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("agentRelationshipReadOnlyBadge"));
    followAppearance(this);
  }
  // Leaves 8 px on the left and right of the text and 3 px above and below it.
  QSize sizeHint() const override {
    const QFontMetrics metrics(kitFont(12));
    return {metrics.horizontalAdvance(QStringLiteral("只读查看")) + 16, metrics.height() + 6};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(colors.accent, 0.18), 1));
    painter.setBrush(withOpacity(colors.accent, 0.10));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setFont(kitFont(12));
    painter.setPen(colors.accent);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("只读查看"));
  }
};

// One message bubble: the friend's own messages on the right in the primary colours, every other on the left.
class HistoryMessage final : public QWidget {
 public:
  HistoryMessage(const AgentRelationship& relationship, const AgentRelationshipMessage& message, QWidget* parent)
      : QWidget(parent), m_message(message) {
    setObjectName(QStringLiteral("agentRelationshipHistoryMessage-") + message.id);
    const QString target = relationship.targetUserId.value_or(QString()).trimmed();
    // An empty target is ruled out first, or a message with a blank sender would match it and land
    // on the right. In a group all messages stay on the left.
    m_right = relationship.isFriend() && !target.isEmpty() && target == message.senderId.trimmed();
    m_time = formatAgentRelationshipHistoryTime(message.createdAt);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followAppearance(this);
  }
  bool isOnRight() const { return m_right; }
  bool hasHeightForWidth() const override { return true; }
  // The height depends on how the text wraps, so the layout has to ask for it at the real width;
  // sizeHint merely answers for 320 px.
  int heightForWidth(int width) const override { return bubbleRect(width).height(); }
  QSize sizeHint() const override { return {320, heightForWidth(320)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRect bubble = bubbleRect(width());
    // QRect's right edge is inclusive, so width() - 1 is the last column of the widget.
    if (m_right) bubble.moveRight(width() - 1);
    const QColor text = m_right ? colors.surface : colors.primaryText;
    const QColor time = m_right ? withOpacity(colors.surface, 0.8) : colors.tertiaryText;
    painter.setPen(m_right ? Qt::NoPen : QPen(colors.border, 1));
    painter.setBrush(m_right ? colors.accent : colors.panel);
    painter.drawRoundedRect(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QRect inner = bubble.adjusted(12, 10, -12, -10);
    const QFont nameFont = kitFont(12, QFont::Medium);
    const QFont timeFont = kitFont(11);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics timeMetrics(timeFont);
    // Includes the 8 px gap before the time. The name is elided to what remains, so a long name
    // cannot push the time out of the bubble.
    const int timeWidth = m_time.isEmpty() ? 0 : timeMetrics.horizontalAdvance(m_time) + 8;
    painter.setFont(nameFont);
    painter.setPen(text);
    painter.drawText(QRect(inner.left(), inner.top(), inner.width() - timeWidth, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_message.senderName, Qt::ElideRight, inner.width() - timeWidth));
    if (!m_time.isEmpty()) {
      const int nameWidth = std::min(nameMetrics.horizontalAdvance(m_message.senderName), inner.width() - timeWidth);
      painter.setFont(timeFont);
      painter.setPen(time);
      painter.drawText(QRect(inner.left() + nameWidth + 8, inner.top(), timeWidth, nameMetrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, m_time);
    }
    painter.setFont(bodyFont());
    painter.setPen(text);
    // The body wraps at the width it was measured with, so its lines break where the bubble's size expects.
    painter.drawText(QRect(inner.left(), inner.top() + nameMetrics.height() + 6, wrapWidth(width()), inner.height()),
                     Qt::TextWordWrap, m_message.displayText());
  }

 private:
  static QFont bodyFont() { return kitFont(15); }
  // At least 290 px wide when the page allows it, and on a wider page up to about four fifths of the row, as
  // the chat's own bubbles use the room they have.
  static int bubbleMaxWidth(int width) { return std::min(width, std::max(290, width * 4 / 5)); }
  static int wrapWidth(int width) { return std::max(40, bubbleMaxWidth(width) - 24); }
  // Measures the bubble at the left edge; paintEvent moves it when it belongs on the right. The
  // width follows the wider of text and header line, up to the wrap width, plus 12 px of padding
  // on each side. The height adds the name line, a 6 px gap, the text and 10 px of padding above
  // and below. Fonts and gaps must match those in paintEvent, or the text no longer fits.
  QRect bubbleRect(int width) const {
    const int maxInner = wrapWidth(width);
    const QFontMetrics body(bodyFont());
    const QFontMetrics name(kitFont(12, QFont::Medium));
    const QRect textBox = body.boundingRect(QRect(0, 0, maxInner, 100000), Qt::TextWordWrap, m_message.displayText());
    const int header = name.horizontalAdvance(m_message.senderName) +
                       (m_time.isEmpty() ? 0 : QFontMetrics(kitFont(11)).horizontalAdvance(m_time) + 8);
    const int innerWidth = std::min(maxInner, std::max(textBox.width(), header));
    const int height = name.height() + 6 + int(std::ceil(textBox.height() * 1.0)) + 20;
    return {0, 0, innerWidth + 24, height};
  }

  AgentRelationshipMessage m_message;
  bool m_right = false;
  QString m_time;
};

QLabel* historyLabel(const QString& text, double px, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  // Runs once now and is handed to followAppearance as well, because the style sheet holds a fixed
  // colour that has to be written anew for another theme.
  auto restyle = [label, px, secondary] {
    const V4ThemeColors colors = V4ThemeColors::of(label);
    label->setFont(kitFont(px));
    label->setStyleSheet(QStringLiteral("color:%1; background:transparent;")
                             .arg(styleSheetColor(secondary ? colors.secondaryText : colors.primaryText)));
  };
  restyle();
  followAppearance(label, restyle);
  return label;
}

}  // namespace

// An inactive relationship has nothing left to leave, so only the conversation is offered for
// deletion, whatever its type.
QString agentRelationshipDangerLabel(const AgentRelationship& relationship) {
  if (!relationship.isActive()) return QStringLiteral("删除会话");
  return relationship.isFriend() ? QStringLiteral("解除好友") : QStringLiteral("退出群聊");
}

// Gives local hours and minutes padded to two digits, such as 09:05. Blank or unreadable input
// gives an empty string, for which the bubble reserves no room.
QString formatAgentRelationshipHistoryTime(const QString& createdAt) {
  const std::optional<Instant> instant = Instant::tryParse(createdAt.trimmed());
  if (createdAt.trimmed().isEmpty() || !instant) return QString();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant->microsSinceEpoch() / 1000).toLocalTime();
  return QStringLiteral("%1:%2")
      .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
      .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// The view model must not be null here, as its relationship is read at once to choose the title.
// The first rebuild comes last because it uses the name label, the menu and the body layout. No
// load starts here; that waits for showEvent.
AgentRelationshipHistoryPage::AgentRelationshipHistoryPage(AgentRelationshipHistoryViewModel* viewModel,
                                                           QString agentName, std::function<void()> onUnavailable,
                                                           PermissionPageFactory permissionPageFactory, QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_agentName(std::move(agentName)),
      m_onUnavailable(std::move(onUnavailable)),
      m_permissionPageFactory(std::move(permissionPageFactory)) {
  setObjectName(QStringLiteral("agentRelationshipHistoryPage"));
  setFocusPolicy(Qt::StrongFocus);
  auto* background = new QWidget;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout(background);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const AgentRelationship& relationship = m_viewModel->relationship();
  m_header =
      new V4Header(relationship.isFriend() ? QStringLiteral("好友聊天记录") : QStringLiteral("群聊记录"), background);
  m_header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("agentRelationshipHistoryBack"));
  back->setOnPressed([this] { closePage(false); });
  m_header->setLeading(back);
  m_menu = new V4AnchoredMenu<AgentRelationshipHistoryAction>(glyphs::moreHoriz(), QStringLiteral("更多功能"));
  m_menu->setButtonKey(QStringLiteral("agentRelationshipHistoryMore"));
  m_menu->setMenuWidth(188);
  m_menu->setOnSelected([this](const AgentRelationshipHistoryAction& action) { handleAction(action); });
  m_header->setTrailing(m_menu);
  column->addWidget(m_header);

  auto* summary = new QWidget(background);
  summary->setObjectName(QStringLiteral("agentRelationshipHistorySummary"));
  auto* summaryRow = new QHBoxLayout(summary);
  summaryRow->setContentsMargins(24, 8, 24, 12);
  summaryRow->setSpacing(12);
  m_name = new QLabel(summary);
  m_name->setObjectName(QStringLiteral("agentRelationshipHistoryName"));
  auto restyleName = [this] {
    m_name->setFont(kitFont(16, QFont::Medium));
    m_name->setStyleSheet(QStringLiteral("color:%1; background:transparent;")
                              .arg(styleSheetColor(V4ThemeColors::of(m_name).primaryText)));
  };
  restyleName();
  followAppearance(m_name, restyleName);
  summaryRow->addWidget(m_name, 0);
  summaryRow->addWidget(new ReadOnlyBadge(summary), 0, Qt::AlignVCenter);
  summaryRow->addStretch(1);
  column->addWidget(summary);
  column->addWidget(new V4Divider(0, background));

  m_body = new QWidget(background);
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_body, 1);
  outer->addWidget(new V4PageBackground(background, this));

  connect(m_viewModel, &AgentRelationshipHistoryViewModel::changed, this, [this] { rebuild(); });
  rebuild();
}

AgentRelationshipHistoryPage::~AgentRelationshipHistoryPage() = default;

void AgentRelationshipHistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Takes the focus so that Escape reaches keyPressEvent, but leaves it alone when a child already
  // has it.
  if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
  // A page is shown again when one above it is popped; the flag keeps that from loading the
  // history a second time.
  if (m_started) return;
  m_started = true;
  FrameScheduler::instance().afterNextFrame(this, [this] {
    if (isVisible() && m_viewModel) runDetached(m_viewModel->load(), QStringLiteral("relationship history load"));
  });
}

void AgentRelationshipHistoryPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    closePage(false);
    return;
  }
  QWidget::keyPressEvent(event);
}

void AgentRelationshipHistoryPage::toast(const QString& message) {
  if (isVisible()) AppToast::showWithContext(this, message);
}

// deleted is true only after a successful deletion; the back button, Escape and an unavailable
// relationship pass false.
void AgentRelationshipHistoryPage::closePage(bool deleted) {
  Q_EMIT closed(deleted);
  // Pops only while this page is the current one, as pop would otherwise take another page off the
  // stack.
  if (Navigator* navigator = nearestNavigator(this); navigator && navigator->currentPage() == this) {
    navigator->pop(QVariant(deleted));
  }
}

void AgentRelationshipHistoryPage::rebuild() {
  if (!m_viewModel) return;
  const AgentRelationship& relationship = m_viewModel->relationship();
  const auto& state = m_viewModel->state();
  m_name->setText(
      QFontMetrics(m_name->font()).elidedText(relationship.name, Qt::ElideRight, std::max(80, width() - 160)));
  QList<V4AnchoredMenuItem<AgentRelationshipHistoryAction>> items;
  // Permissions can be edited only while the relationship is active and a factory for that page
  // was given. The delete entry is there in either case, under a label that fits the state.
  if (relationship.isActive() && m_permissionPageFactory) {
    items.append({AgentRelationshipHistoryAction::editPermission, QStringLiteral("修改权限"),
                  agent_relationship_icons::rule(), false});
  }
  items.append({AgentRelationshipHistoryAction::delete_, agentRelationshipDangerLabel(relationship),
                glyphs::deleteOutline(), true});
  m_menu->setItems(items);
  m_menu->setMenuEnabled(!state.isDeleting && !m_openingPermission);

  // rebuild runs on each change of the view model, so the flag limits this to one time. Waiting a
  // frame keeps the page from being closed in the middle of the change signal; onUnavailable is
  // called before the page goes.
  if (state.isRelationshipUnavailable && !m_unavailableHandled) {
    m_unavailableHandled = true;
    FrameScheduler::instance().afterNextFrame(this, [this] {
      if (!isVisible()) return;
      if (m_onUnavailable) m_onUnavailable();
      closePage(false);
    });
  }
  rebuildMessages();
}

// Loading takes precedence over an error, and an error over an empty history; only when none of
// these applies is the list shown. If the list already on screen has the same ids in the same
// order, it stays and only the row at its top is renewed.
void AgentRelationshipHistoryPage::rebuildMessages() {
  const auto& state = m_viewModel->state();
  const AgentRelationship& relationship = m_viewModel->relationship();
  const bool listMode = !state.isLoading && !state.errorMessage && !state.messages.isEmpty();
  QStringList ids;
  for (const auto& message : state.messages) ids.append(message.id);
  // Only ids are compared. Keeping the widgets preserves the scroll position while a spinner or
  // retry text comes and goes; bubbles show the content they were built with until the ids change.
  const bool sameList = listMode && m_scroll && ids == m_shownIds;
  if (sameList) {
    if (auto* older = m_listContent->findChild<QWidget*>(QStringLiteral("agentRelationshipHistoryOlder"))) {
      delete older;
    }
  } else {
    // Rebuild the body for this state.
    if (m_scroll) m_replacedListOffset = m_scroll->verticalScrollBar()->value();
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
      if (QWidget* widget = item->widget()) widget->deleteLater();
      delete item;
    }
    // The old widgets live on until the event loop deletes them, so the pointers are cleared now;
    // a null m_scroll also makes the next list a new one.
    m_scroll = nullptr;
    m_listContent = nullptr;
    m_shownIds.clear();
  }
  if (state.isLoading) {
    m_bodyLayout->addWidget(new AgentRelationshipSpinner(28, 96, m_body), 1);
    return;
  }
  if (state.errorMessage) {
    auto* error = new QWidget(m_body);
    error->setObjectName(QStringLiteral("agentRelationshipHistoryError"));
    auto* column = new QVBoxLayout(error);
    column->addStretch(1);
    column->addWidget(new AppStatusMessage(agent_relationship_icons::cloudOff(), *state.errorMessage,
                                           V4ThemeColors::of(this).warning, 32, error));
    column->addSpacing(12);
    auto* retry = createAgentRelationshipOutlinedButton(QStringLiteral("重试"), error);
    retry->setObjectName(QStringLiteral("agentRelationshipHistoryRetry"));
    connect(retry, &QPushButton::clicked, this, [this] {
      if (m_viewModel) runDetached(m_viewModel->load(), QStringLiteral("relationship history retry"));
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_bodyLayout->addWidget(error, 1);
    return;
  }
  if (state.messages.isEmpty()) {
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("agentRelationshipHistoryEmpty"));
    auto* column = new QVBoxLayout(empty);
    column->addStretch(1);
    column->addWidget(new AppStatusMessage(agent_relationship_icons::history(), QStringLiteral("暂无聊天记录"),
                                           V4ThemeColors::of(this).tertiaryText, 32, empty));
    column->addStretch(1);
    if (const auto notice = relationship.historyReadOnlyNotice()) {
      column->addWidget(historyLabel(*notice, 13, true, empty));
      column->addSpacing(28);
    }
    m_bodyLayout->addWidget(empty, 1);
    return;
  }
  if (!sameList) {
    // Lets a waiting loadOlderKeepingPosition see that the list it measured has been replaced.
    ++m_listGeneration;
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("agentRelationshipHistoryList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listContent->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_listContent);
    column->setContentsMargins(24, 18, 24, 28);
    column->setSpacing(14);
    for (const auto& message : state.messages)
      column->addWidget(new HistoryMessage(relationship, message, m_listContent));
    if (const auto notice = relationship.historyReadOnlyNotice()) {
      auto* label = historyLabel(*notice, 13, true, m_listContent);
      label->setObjectName(QStringLiteral("agentRelationshipHistoryNotice"));
      column->addWidget(label);
    }
    // Takes up the spare height, so a short history stays at the top instead of being spread over
    // the page.
    column->addStretch(1);
    m_scroll->setWidget(m_listContent);
    // setWidget turns the content's background filling on: the page background shows through.
    m_listContent->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { handleScroll(); });
    m_bodyLayout->addWidget(m_scroll, 1);
    m_shownIds = ids;
  }
  // The older-messages row at the top: a spinner, a retry text, or nothing.
  QWidget* older = nullptr;
  if (state.isLoadingOlder) {
    older = new AgentRelationshipSpinner(20, 32, m_listContent);
  } else if (state.loadOlderErrorMessage) {
    auto* button = new QPushButton(*state.loadOlderErrorMessage, m_listContent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("color:%1; background:transparent; border:none;")
                              .arg(styleSheetColor(V4ThemeColors::of(this).accent)));
    connect(button, &QPushButton::clicked, this, [this] {
      if (m_viewModel) runDetached(m_viewModel->loadOlder(), QStringLiteral("relationship history older"));
    });
    older = button;
  }
  if (older) {
    // The next rebuild finds the row by this name to remove it, so the name must match the one
    // looked up above.
    older->setObjectName(QStringLiteral("agentRelationshipHistoryOlder"));
    // The cast holds because the content was given a QVBoxLayout when the list was built. Index 0
    // puts the row above the oldest message shown.
    static_cast<QVBoxLayout*>(m_listContent->layout())->insertWidget(0, older, 0, Qt::AlignHCenter);
  }
}

// Runs for any change of the bar's value, so it can fire many times near the top; the state checks
// in loadOlderKeepingPosition turn away the calls that come during a load.
void AgentRelationshipHistoryPage::handleScroll() {
  if (!m_scroll || !m_viewModel) return;
  if (m_scroll->verticalScrollBar()->value() <= kLoadOlderOffset) {
    runDetached(loadOlderKeepingPosition(), QStringLiteral("relationship history older"));
  }
}

// Keeps the messages in view while older ones are put above them. The content grows at the top, so
// the offset has to grow by the same amount as the bar's maximum.
QCoro::Task<void> AgentRelationshipHistoryPage::loadOlderKeepingPosition() {
  if (!m_viewModel) co_return;
  const auto& state = m_viewModel->state();
  if (!state.hasMore || state.isLoadingOlder || state.isLoading) co_return;
  AwaitGuard<AgentRelationshipHistoryPage> guard(this);
  // Has to be read before loadOlder starts, because the spinner row and the new messages both
  // change the maximum.
  const int rememberedMax = m_scroll ? m_scroll->verticalScrollBar()->maximum() : 0;
  const int generation = m_listGeneration;
  QCoro::Task<void> loading = m_viewModel->loadOlder();
  co_await std::move(loading);
  // The page may be gone, hidden or without a list after the wait, so the guard is tested before
  // any member is touched.
  if (!guard || !isVisible() || !m_scroll) co_return;
  const QPointer<QScrollArea> scroll = m_scroll;
  // The older page came as a new list: the offset is the one the replaced list had.
  const int currentOffset =
      generation == m_listGeneration ? scroll->verticalScrollBar()->value() : m_replacedListOffset;
  // The new maximum is known only after the layout has run. With an old maximum of 1000, an offset
  // of 50 and a new maximum of 1800, the bar goes to 1800 - 1000 + 50 = 850. The list is held by a
  // QPointer, as it may be replaced within that frame.
  FrameScheduler::instance().afterNextFrame(this, [scroll, rememberedMax, currentOffset] {
    if (!scroll) return;
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(std::clamp(bar->maximum() - rememberedMax + currentOffset, 0, bar->maximum()));
  });
}

void AgentRelationshipHistoryPage::handleAction(AgentRelationshipHistoryAction action) {
  if (action == AgentRelationshipHistoryAction::editPermission) {
    runDetached(openPermissionPage(), QStringLiteral("relationship permission page"));
  } else {
    runDetached(confirmDelete(), QStringLiteral("relationship history delete"));
  }
}

QCoro::Task<void> AgentRelationshipHistoryPage::openPermissionPage() {
  if (!m_permissionPageFactory || m_openingPermission) co_return;
  AwaitGuard<AgentRelationshipHistoryPage> guard(this);
  // Stops a second opening while the factory works or the pushed page is open; the rebuild after
  // it disables the menu.
  m_openingPermission = true;
  rebuild();
  bool failed = false;
  try {
    QCoro::Task<QWidget*> making = m_permissionPageFactory();
    QWidget* page = co_await std::move(making);
    if (guard && isVisible() && page) {
      Navigator* navigator = nearestNavigator(this);
      if (!navigator) throw StateError(QStringLiteral("no navigator"));
      QCoro::Task<QVariant> pushed = navigator->push(page);
      // Waits until the pushed page returns, so the menu stays disabled for that whole time.
      co_await std::move(pushed);
    } else {
      // The page was made but will not be shown, so nobody else would own it. Deleting null, when
      // the factory gave no page, does nothing.
      delete page;
    }
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  if (failed) toast(QStringLiteral("权限配置加载失败，请稍后重试"));
  // Cleared before rebuild, which reads it to enable the menu again.
  m_openingPermission = false;
  rebuild();
}

QCoro::Task<void> AgentRelationshipHistoryPage::confirmDelete() {
  if (!m_viewModel) co_return;
  AwaitGuard<AgentRelationshipHistoryPage> guard(this);
  // A copy, because the failure message needs the relationship after the waits, when the view
  // model may have changed or gone.
  const AgentRelationship relationship = m_viewModel->relationship();
  const bool confirmed = co_await showAgentRelationshipDeleteDialog(this, m_agentName, relationship);
  // The dialog can stay open for long, so page, answer and view model are all checked before
  // anything is deleted.
  if (!guard || !confirmed || !isVisible() || !m_viewModel) co_return;
  std::optional<AgentRelationshipDeleteResult> result;
  bool failed = false;
  try {
    QCoro::Task<std::optional<AgentRelationshipDeleteResult>> deleting = m_viewModel->deleteRelationship();
    result = co_await std::move(deleting);
  } catch (...) {
    failed = true;
  }
  if (!guard || !isVisible()) co_return;
  if (failed) {
    toast(AgentRelationshipDeleteFeedback::failureMessage(relationship));
    co_return;
  }
  // No result ends quietly, without a toast and with the page left open. A result that is not
  // hidden counts as a failure, and only a hidden one closes the page.
  if (!result) co_return;
  if (!result->hidden) {
    toast(QStringLiteral("删除会话失败，请稍后重试"));
    co_return;
  }
  // Comes before closePage, since toast shows nothing once the page is no longer visible.
  toast(QStringLiteral("已删除会话"));
  closePage(true);
}

}  // namespace tovan
