/*
 * Builds the contacts tab and connects its parts. Data flows one way: HomeScreenState::changed
 * runs refresh(), which syncs the model and then switches between the full list and the empty
 * state. User actions flow out as signals, so the tab itself opens no contact, search or dialog.
 * The button, F5 and a wheel pull all end in handleRefresh(), where m_refreshing lets one reload
 * run at a time. That coroutine does not touch the list: a finished reload shows up through the
 * changed signal.
 */
#include "app/src/home/contacts_tab.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/src/home/contacts_list_model.h"
#include "app/src/home/conversation_avatar_painter.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/home_tab_chrome.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_search_box.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The header's refresh action: a round icon button that turns while the reload runs.
class RefreshButton : public QToolButton {
 public:
  explicit RefreshButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("contactsRefreshButton"));
    setToolTip(QStringLiteral("刷新"));
    setAccessibleName(QStringLiteral("刷新"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(36, 36);
    // Auto raise makes QToolButton repaint when the pointer enters or leaves, which keeps the
    // hover disc in paintEvent() current.
    setAutoRaise(true);
  }

 protected:
  // Draws the whole button without the base class, so style sheet backgrounds and the standard
  // icon do not appear. A disabled button, as during a reload, shows only as a paler glyph. The
  // glyph gets 36 - 2 * 8 = 20 px.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    if (underMouse() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.accentSoft);
      painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    paintIconGlyph(painter, QRectF(rect()).adjusted(8, 8, -8, -8),
                   IconGlyph{QStringLiteral("assets/images/icons/refresh.svg")},
                   isEnabled() ? colors.primaryText : colors.tertiaryText);
  }
};

// tone: the shell's style sheet draws "filled" and "outlined" buttons in the theme's colours.
QPushButton* emptyAction(const QString& text, const QString& key, const char* tone, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(key);
  // Set before the button is first polished: a style sheet rule that selects on a dynamic property
  // is not applied again by itself when the property changes later.
  button->setProperty("tone", QString::fromLatin1(tone));
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(36);
  return button;
}

}  // namespace

// The delegate is given m_model, so m_model has to stay declared before m_delegate in the class.
// Widgets, model and delegate are children of the tab and go with it.
ContactsTab::ContactsTab(HomeScreenState* home, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_model(new ContactsListModel(home, this)),
      m_delegate(new ContactTileDelegate(m_model, this)) {
  setObjectName(QStringLiteral("homeContactsTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);

  auto* header = home_tab_chrome::header(QStringLiteral("通讯录"), this);
  auto* trailing = new QWidget(header);
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->setSpacing(4);
  m_refreshButton = new RefreshButton(trailing);
  trailingRow->addWidget(m_refreshButton);
  trailingRow->addWidget(
      home_tab_chrome::addMenu(QStringLiteral("contactsAddMenu"),
                               {[this] { Q_EMIT addFriendRequested(); }, [this] { Q_EMIT addAgentRequested(); },
                                [this] { Q_EMIT createGroupRequested(); }}));
  header->setTrailing(trailing);
  column->addWidget(header);

  auto* search = new V4SearchBox(QStringLiteral("搜索昵称、备注、邮箱或智能体名称"), this);
  search->setObjectName(QStringLiteral("contactsSearchEntry"));
  // The box only leads to the search; nothing is filtered in this tab.
  search->setOnTap([this] { Q_EMIT searchRequested(); });
  column->addLayout(home_tab_chrome::searchRow(search));

  m_list = new QListView(this);
  home_tab_chrome::setUpList(m_list, QStringLiteral("contactsList"), QStringLiteral("通讯录列表"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_delegate);
  // A scroll area receives wheel events on its viewport, so the filter goes there and not on the
  // list. eventFilter() compares against the same object.
  m_list->viewport()->installEventFilter(this);
  // A row painted before its picture arrived shows a placeholder; repainting the viewport once an
  // image is in replaces it. QWidget::update has several overloads, hence the explicit choice of
  // the one without arguments.
  connect(m_delegate->avatars(), &ConversationAvatarPainter::imageReady, m_list->viewport(),
          qOverload<>(&QWidget::update));
  followPageBackground();
  followAppearance(m_list, [this] { followPageBackground(); });
  column->addWidget(m_list, 1);

  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("contactsEmptyState"));
  auto* empty = new QVBoxLayout(m_empty);
  // Two parts of free space above and three below keep the message a little over the middle.
  empty->addStretch(2);
  auto* emptyTitle = new QLabel(QStringLiteral("还没有好友"), m_empty);
  emptyTitle->setFont(kitFont(18, QFont::DemiBold));
  emptyTitle->setAlignment(Qt::AlignCenter);
  auto* emptyMessage = new QLabel(QStringLiteral("添加好友或添加智能体后会显示在这里。"), m_empty);
  emptyMessage->setFont(kitFont(14));
  emptyMessage->setAlignment(Qt::AlignCenter);
  emptyMessage->setWordWrap(true);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* addFriend =
      emptyAction(QStringLiteral("添加好友"), QStringLiteral("contactsEmptyAddFriend"), "filled", m_empty);
  QPushButton* addAgent =
      emptyAction(QStringLiteral("添加智能体"), QStringLiteral("contactsEmptyAddAgent"), "outlined", m_empty);
  actions->addWidget(addFriend);
  actions->addSpacing(12);
  actions->addWidget(addAgent);
  actions->addStretch(1);
  empty->addWidget(emptyTitle);
  empty->addSpacing(8);
  empty->addWidget(emptyMessage);
  empty->addSpacing(16);
  empty->addLayout(actions);
  empty->addStretch(3);
  column->addWidget(m_empty, 1);

  connect(addFriend, &QPushButton::clicked, this, &ContactsTab::addFriendRequested);
  connect(addAgent, &QPushButton::clicked, this, &ContactsTab::addAgentRequested);
  connect(m_refreshButton, &QToolButton::clicked, this,
          [this] { runDetached(handleRefresh(), QStringLiteral("Refreshing the contacts failed")); });
  // F5 works only while the focus is in this tab or one of its children. It goes through click(),
  // which does nothing on a disabled button, so it is ignored during a reload.
  auto* f5 = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f5, &QShortcut::activated, m_refreshButton, &QToolButton::click);
  connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });
  connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { activateRow(index.row()); });
  connect(m_home, &HomeScreenState::changed, this, &ContactsTab::refresh);
  // The model has already synced in its own constructor, but the empty state and the list's height
  // are still unset. This must come after m_list and m_empty exist.
  refresh();
}

// A tab built before it joined the window has its list's palette replaced when the window's style polishes it:
// the background is set again whenever the tab is shown.
void ContactsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_listBackground = QColor();
  followPageBackground();
}

void ContactsTab::followPageBackground() {
  home_tab_chrome::fillListBackground(m_list, V4ThemeColors::of(this).pageBackground, m_listBackground);
}

void ContactsTab::refresh() {
  // The sync comes first because hasContacts() reads the rows it builds.
  m_model->sync();
  const bool empty = !m_model->hasContacts();
  m_empty->setVisible(empty);
  // Without contacts the list holds only the notification entry and the empty state fills the rest.
  if (empty) {
    // 64 + 2 = 66 px, just enough for the entry row, so the empty state gets the remaining height.
    m_list->setFixedHeight(ContactTileDelegate::kEntryHeight + 2);
  } else {
    // setFixedHeight() sets both the minimum and the maximum, so both have to be released for the
    // list to grow again.
    m_list->setMinimumHeight(0);
    m_list->setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

void ContactsTab::setSelectedKey(const QString& key) { m_model->setSelectedKey(key); }

// Headings can be clicked like other rows but open nothing, and a row number outside the list is
// ignored.
void ContactsTab::activateRow(int row) {
  const ContactsListModel::Row* entry = m_model->rowAt(row);
  if (!entry) return;
  switch (entry->kind) {
    case ContactsListModel::Kind::notificationEntry: Q_EMIT notificationsRequested(); break;
    case ContactsListModel::Kind::agent:
      if (entry->agent) Q_EMIT agentActivated(*entry->agent);
      break;
    case ContactsListModel::Kind::friendContact:
      if (entry->friendContact) Q_EMIT friendActivated(*entry->friendContact);
      break;
    case ContactsListModel::Kind::heading: break;
  }
}

// The flag is set before the first suspension, so a second call made while the reload is pending
// returns at once without a toast.
QCoro::Task<void> ContactsTab::handleRefresh() {
  if (m_refreshing) co_return;
  m_refreshing = true;
  m_refreshButton->setEnabled(false);
  // Taken before the co_await, because the tab may be destroyed while the reload is pending.
  const AwaitGuard guard(this);
  bool failed = false;
  try {
    co_await m_home->serverState().reloadFriendsOnly();
  } catch (...) {
    // The error is only recorded here, so that the guard below is tested before success or failure
    // touches the tab. It is not rethrown: the caller's runDetached() does not see it.
    failed = true;
  }
  // Past this point members are used again. When the tab is gone there is no flag or button left
  // to reset.
  if (!guard) co_return;
  if (failed) {
    Q_EMIT toastShown(QStringLiteral("刷新好友列表失败，请稍后重试"));
    AppToast::showWithContext(this, QStringLiteral("刷新好友列表失败，请稍后重试"));
  }
  m_refreshing = false;
  m_refreshButton->setEnabled(true);
}

bool ContactsTab::eventFilter(QObject* watched, QEvent* event) {
  // The type test has to precede the cast to QWheelEvent. A usual wheel notch is 120 units, so the
  // threshold of 360 takes about three notches.
  if (watched == m_list->viewport() && event->type() == QEvent::Wheel &&
      home_tab_chrome::pulledPastTop(m_list, static_cast<QWheelEvent*>(event), m_overscroll, kOverscrollToRefresh)) {
    runDetached(handleRefresh(), QStringLiteral("Refreshing the contacts failed"));
  }
  // The event is passed on even when it started a reload, so the list keeps handling its own
  // scrolling.
  return QWidget::eventFilter(watched, event);
}

}  // namespace tovan
