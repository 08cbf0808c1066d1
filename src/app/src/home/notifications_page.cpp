/*
 * Keeps the list, footer, empty panel and menu in step with the home's server state through one
 * method, sync(), which runs on signals from the home, its server state and the current view
 * model, and around the page's own loads. Shortcut, menu, scroll bar and an event filter on the
 * viewport and footer start coroutines through runDetached. m_refreshing and m_loadingMore hold
 * reload and paging to one run each; they are set before the first sync() and cleared before the
 * last, because menu and footer depend on them. After an await, members are touched once the guard
 * confirms that the page still exists.
 */
#include "app/src/home/notifications_page.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/home_tab_chrome.h"
#include "app/src/home/notice_row_actions.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/notifications/domain/notifications_view_model.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

NotificationsPage::NotificationsPage(HomeScreenState* home, Mode mode, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_mode(mode),
      m_model(new NoticeListModel(home, this)),
      m_delegate(new NoticeTileDelegate(m_model, this)),
      m_rowActions(new NoticeRowActions(home, m_model, this)) {
  setObjectName(mode == Mode::pushed ? QStringLiteral("notificationCenterPage")
                                     : QStringLiteral("notificationCenterPane"));
  setAutoFillBackground(false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("通知"), this);
  header->setLevel(V4HeaderLevel::page);
  header->setCentered(false);
  if (mode == Mode::pushed) {
    auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, header);
    back->setObjectName(QStringLiteral("notificationCenterBack"));
    // The callback holds a QPointer, so a press that arrives after the page is gone does nothing.
    // The navigator is looked up at the press, so the page need not sit inside one when it is
    // built.
    const QPointer<NotificationsPage> self(this);
    back->setOnPressed([self] {
      if (Navigator* navigator = self ? nearestNavigator(self) : nullptr) navigator->pop();
    });
    header->setLeading(back);
  }
  m_more = new V4AnchoredMenu<MoreAction>(glyphs::moreHoriz(), QStringLiteral("通知更多操作"));
  m_more->setButtonKey(QStringLiteral("notification_more_actions_button"));
  m_more->setItems({{MoreAction::markAllRead, QStringLiteral("全部已读"), glyphs::chatBubble()},
                    {MoreAction::deleteAll, QStringLiteral("全部删除"), glyphs::deleteOutline(), true}});
  m_more->setOnSelected([this](const MoreAction& action) {
    if (action == MoreAction::markAllRead) {
      runDetached(markAllRead(), QStringLiteral("Marking the notices read failed"));
    } else {
      runDetached(deleteAll(), QStringLiteral("Deleting the notices failed"));
    }
  });
  header->setTrailing(m_more);
  column->addWidget(header);

  m_list = new QListView(this);
  home_tab_chrome::setUpList(m_list, QStringLiteral("notificationList"), QStringLiteral("通知列表"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_delegate);
  m_list->setResizeMode(QListView::Adjust);
  m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
  m_list->viewport()->installEventFilter(this);
  followPageBackground();
  followAppearance(m_list, [this] { followPageBackground(); });
  followAppearance(this);
  column->addWidget(m_list, 1);

  m_footer = new QLabel(this);
  m_footer->setObjectName(QStringLiteral("notificationLoadMoreFooter"));
  m_footer->setAlignment(Qt::AlignCenter);
  m_footer->setFixedHeight(40);
  m_footer->setCursor(Qt::PointingHandCursor);
  // A QLabel has no click signal, so eventFilter() takes the mouse release on the footer and
  // starts loadMore() from it.
  m_footer->installEventFilter(this);
  const auto restyleFooter = [this] {
    m_footer->setFont(kitFont(13));
    m_footer->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                .arg(styleSheetColor(V4ThemeColors::of(m_footer).tertiaryText)));
  };
  // Run once here for the first look, then handed to followAppearance for later changes of font or
  // colours.
  restyleFooter();
  followAppearance(m_footer, restyleFooter);
  column->addWidget(m_footer);

  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("notificationEmptyPanel"));
  auto* empty = new QVBoxLayout(m_empty);
  empty->setContentsMargins(24, 48, 24, 24);
  auto* emptyTitle = new QLabel(QStringLiteral("暂无通知"), m_empty);
  emptyTitle->setFont(kitFont(17, QFont::DemiBold));
  emptyTitle->setAlignment(Qt::AlignCenter);
  auto* emptyMessage = new QLabel(QStringLiteral("重要消息和好友申请会出现在这里。"), m_empty);
  emptyMessage->setFont(kitFont(14));
  emptyMessage->setAlignment(Qt::AlignCenter);
  emptyMessage->setWordWrap(true);
  empty->addWidget(emptyTitle);
  empty->addSpacing(8);
  empty->addWidget(emptyMessage);
  empty->addStretch(1);
  // List and empty panel both have stretch 1, but sync() shows one and hides the other, and a
  // hidden widget takes no room in the layout. The visible one therefore gets the whole remaining
  // height.
  column->addWidget(m_empty, 1);

  // Serves activation from the keyboard; a plain click on a row is handled at the mouse release in
  // eventFilter(), which consumes the event.
  connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
    if (const Notice* notice = m_model->noticeAt(index.row())) tapNotice(notice->id);
  });
  connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Paging starts 120 units before the end: with a maximum of 1000, from value 880 on. The
    // signal fires repeatedly while the user scrolls there, and loadMore() returns at once when a
    // load is running or no page is left.
    if (value >= m_list->verticalScrollBar()->maximum() - 120) {
      runDetached(loadMore(), QStringLiteral("Loading more notices failed"));
    }
  });
  // With this context the shortcut works while the focus is on the page or one of its children, so
  // a page embedded beside other content does not reload when the focus is elsewhere.
  auto* f5 = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f5, &QShortcut::activated, this,
          [this] { runDetached(refresh(), QStringLiteral("Reloading notices failed")); });
  connect(m_rowActions, &NoticeRowActions::toastRequested, this, &NotificationsPage::toast);
  connect(m_rowActions, &NoticeRowActions::conversationRequested, this, &NotificationsPage::conversationRequested);
  connect(m_home, &HomeScreenState::changed, this, &NotificationsPage::sync);
  connect(&m_home->serverState(), &HomeServerState::noticesChanged, this, &NotificationsPage::sync);
  // Has to come last: it writes to the list, footer, empty panel and menu, which must all exist by
  // then. It also gives the footer its first text.
  sync();
}

QWidget* NotificationsPage::moreActions() const { return m_more; }

// The page paints its own background: the pane that hosts it need not follow the theme.
void NotificationsPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void NotificationsPage::followPageBackground() {
  home_tab_chrome::fillListBackground(m_list, V4ThemeColors::of(this).pageBackground, m_listBackground);
}

// The menu is enabled from this value in sync(), so a change of either flag needs a sync() after
// it. The view model may be null, in which case the page's own two flags decide.
bool NotificationsPage::isBusy() const {
  const NotificationsViewModel* viewModel = m_home->serverState().notificationsViewModel();
  return m_refreshing || m_loadingMore || (viewModel && viewModel->state().isPanelBusy());
}

void NotificationsPage::sync() {
  NotificationsViewModel* viewModel = m_home->serverState().notificationsViewModel();
  // The server state can hand out another view model, or none. The old one's signals are cut so
  // that it no longer drives this page, and the remembered token is dropped because it belonged to
  // the old model and must not suppress a first report to the new one.
  if (viewModel != m_viewModel) {
    if (m_viewModel) disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    m_lastReadThrough.clear();
    if (m_viewModel) connect(m_viewModel, &NotificationsViewModel::changed, this, &NotificationsPage::sync);
  }
  // The model is brought up to date before its rows are counted, otherwise list and empty panel
  // would be switched by the previous content.
  m_model->sync();
  const bool hasNotices = m_model->rowCount() > 0;
  m_list->setVisible(hasNotices);
  // Load-more is offered only while further pages exist.
  const bool hasMore = m_home->serverState().notificationsHasMore();
  // While a page loads, the footer keeps its loading text. Otherwise a failed load stays visible
  // even when no further page exists, and noMore turns back into idle once a reload brings more
  // pages. The last branch sets the same state again, which leaves armed and done as they are.
  if (!m_loadingMore) {
    if (!hasMore && m_footerState != FooterState::failed) {
      setFooterState(FooterState::noMore);
    } else if (hasMore && m_footerState == FooterState::noMore) {
      setFooterState(FooterState::idle);
    } else {
      setFooterState(m_footerState);
    }
  }
  m_footer->setVisible(hasNotices);
  m_empty->setVisible(!hasNotices);
  m_more->setEnabled(!isBusy());
  // A hidden page has displayed nothing, so nothing is reported; showEvent() catches up when it
  // appears.
  if (isVisible()) reportReadThrough();
}

void NotificationsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's style may have replaced the list's palette when the page joined it.
  m_listBackground = QColor();
  followPageBackground();
  // A pushed page reloads at its first show and not when it is shown again, for instance after a
  // page above it was popped. An embedded page is reloaded through entryRefresh() instead.
  if (m_mode == Mode::pushed && !m_refreshedOnEntry) {
    m_refreshedOnEntry = true;
    runDetached(refresh(), QStringLiteral("Reloading notices failed"));
  }
  reportReadThrough();
}

void NotificationsPage::entryRefresh() { runDetached(refresh(), QStringLiteral("Reloading notices failed")); }

void NotificationsPage::reportReadThrough() {
  NotificationsViewModel* viewModel = m_viewModel;
  if (!viewModel) return;
  const NotificationsViewState& state = viewModel->state();
  if (!state.hasCurrentResult() || state.readThrough().isEmpty() || state.readThrough() == m_lastReadThrough) return;
  // Recorded before the call is queued: sync() can run several times before the event loop gets to
  // it, and each run would otherwise queue the same token again.
  m_lastReadThrough = state.readThrough();
  const QString token = m_lastReadThrough;
  const QPointer<NotificationsPage> self(this);
  // Queued, because this is reached from inside sync(), which may itself be running in a signal of
  // the view model. By the time the call runs, page or model may be gone or the page hidden, so
  // all three are checked again.
  QMetaObject::invokeMethod(
      this,
      [self, viewModel = QPointer(viewModel), token] {
        if (!self || !viewModel || !self->isVisible()) return;
        // The lambda captures nothing and takes its values as parameters: parameters are copied
        // into the coroutine's frame, while captures would die with the temporary lambda at the
        // first suspension.
        runDetached(
            [](QPointer<NotificationsPage> page, QPointer<NotificationsViewModel> model,
               QString value) -> QCoro::Task<void> {
              try {
                if (model) co_await model->firstPageDisplayed(value);
              } catch (...) {
                if (page) page->toast(QStringLiteral("同步通知状态失败，请稍后重试"));
              }
            }(self, viewModel, token),
            QStringLiteral("Reporting the displayed notices failed"));
      },
      Qt::QueuedConnection);
}

void NotificationsPage::toast(const QString& message) {
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

QCoro::Task<void> NotificationsPage::refresh() {
  if (m_refreshing) co_return;
  // Set before the first sync(), which then disables the menu for the duration of the reload.
  m_refreshing = true;
  sync();
  const AwaitGuard guard(this);
  bool failed = false;
  try {
    co_await m_home->serverState().reloadNotificationsOnly();
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  if (failed) {
    toast(QStringLiteral("刷新通知失败，请稍后重试"));
  } else {
    // Forgetting the token makes the closing sync() report the displayed notices again, even when
    // the reload returned the same token. After a failure it is kept, as nothing new was
    // displayed.
    m_lastReadThrough.clear();
  }
  m_refreshing = false;
  sync();
}

QCoro::Task<void> NotificationsPage::loadMore() {
  if (m_loadingMore || !m_home->serverState().notificationsHasMore()) co_return;
  // The flag comes before the loading text and sync(): with it set, sync() leaves the footer
  // alone.
  m_loadingMore = true;
  setFooterState(FooterState::loading);
  sync();
  const AwaitGuard guard(this);
  bool more = false;
  bool failed = false;
  try {
    more = co_await m_home->serverState().loadMoreNotifications();
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  if (failed) toast(QStringLiteral("加载更多通知失败，请稍后重试"));
  m_loadingMore = false;
  // Set after the flag is cleared, and then checked by sync(): done turns into noMore if the
  // server state reports no further page, while failed stays until the next attempt.
  setFooterState(failed ? FooterState::failed : more ? FooterState::done : FooterState::noMore);
  sync();
}

QString NotificationsPage::footerTextOf(FooterState state) {
  switch (state) {
    case FooterState::idle: return QStringLiteral("上拉加载更多");
    case FooterState::armed: return QStringLiteral("松开加载更多");
    case FooterState::loading: return QStringLiteral("加载中...");
    case FooterState::done: return QStringLiteral("加载完成");
    case FooterState::noMore: return QStringLiteral("没有更多了");
    case FooterState::failed: return QStringLiteral("加载失败");
  }
  return {};
}

void NotificationsPage::setFooterState(FooterState state) {
  m_footerState = state;
  m_footer->setText(footerTextOf(state));
}

namespace {

// What a bulk operation's outcome tells the user; applied is said by the caller.
QString outcomeText(const NotificationOperationOutcome& outcome, const QString& applied) {
  // A failed status leaves the switch for the general text at the end. These are outcomes the
  // server state returned; exceptions are turned into text by the callers.
  switch (outcome.status) {
    case NotificationOperationOutcomeStatus::applied: return applied;
    case NotificationOperationOutcomeStatus::pending: return QStringLiteral("操作处理中，请稍后刷新");
    case NotificationOperationOutcomeStatus::needsCurrentResult:
      return QStringLiteral("操作结果待确认，已刷新通知状态");
    case NotificationOperationOutcomeStatus::canceled: return QStringLiteral("操作已取消，请重试");
    case NotificationOperationOutcomeStatus::failed: break;
  }
  return QStringLiteral("通知操作失败，请稍后重试");
}

}  // namespace

QCoro::Task<void> NotificationsPage::markAllRead() {
  if (isBusy()) co_return;
  const bool hasNotices = m_model->rowCount() > 0;
  // An empty list alone is no reason to stop: the home may still count something as unread, and
  // then the request is sent although no row is shown.
  if (!hasNotices && !m_home->hasUnreadNotice()) {
    toast(QStringLiteral("已清空"));
    co_return;
  }
  const AwaitGuard guard(this);
  try {
    const NotificationOperationOutcome outcome = co_await m_home->serverState().markAllNotificationsRead();
    if (!guard) co_return;
    toast(outcomeText(outcome, QStringLiteral("已全部标记为已读")));
  } catch (...) {
    // The exception can arrive after the page was destroyed, so the guard is asked here too before
    // the toast.
    if (guard) toast(apiErrorText(std::current_exception(), QStringLiteral("标记已读失败，请稍后重试")));
  }
}

QCoro::Task<void> NotificationsPage::deleteAll() {
  if (isBusy()) co_return;
  if (m_model->rowCount() == 0) {
    toast(QStringLiteral("已删除"));
    co_return;
  }
  const AwaitGuard guard(this);
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("notification_delete_all_dialog");
  spec.title = QStringLiteral("删除全部通知？");
  spec.text = QStringLiteral(
      "将删除全部通知，包括未处理的好友申请、智能体访问申请等等待确认事件。\n\n删除通知不会自动同意、拒绝或处理这些申请"
      "。");
  spec.confirmLabel = QStringLiteral("确认删除");
  spec.tone = AppDialogActionTone::danger;
  const bool confirmed = co_await showConfirmationDialog(this, spec);
  // The page can be closed while the dialog is open, so the guard is tested before anything is
  // deleted.
  if (!guard || !confirmed) co_return;
  try {
    const NotificationOperationOutcome outcome = co_await m_home->serverState().deleteAllNotifications();
    if (!guard) co_return;
    // The text for the applied case is built in advance, whatever the status. A count of 12 gives
    // "已删除 12 条通知", and a missing count is shown as 0.
    toast(outcomeText(outcome, QStringLiteral("已删除 ") + QString::number(outcome.deletedCount.value_or(0)) +
                                   QStringLiteral(" 条通知")));
  } catch (...) {
    if (guard) toast(apiErrorText(std::current_exception(), QStringLiteral("删除通知失败，请稍后重试")));
  }
}

void NotificationsPage::tapNotice(const QString& noticeId) { m_rowActions->tap(noticeId); }

// The id is taken by value and moved on, because the task can outlive the string the caller
// passed.
QCoro::Task<void> NotificationsPage::accept(QString noticeId) { return m_rowActions->accept(std::move(noticeId)); }

QCoro::Task<void> NotificationsPage::reject(QString noticeId) { return m_rowActions->reject(std::move(noticeId)); }

void NotificationsPage::dismiss(const QString& noticeId) { m_rowActions->dismiss(noticeId); }

bool NotificationsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_footer) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // This is also how a failed load is tried again: loadMore() does not look at the footer's
      // state, just at the running flag and whether more pages exist.
      runDetached(loadMore(), QStringLiteral("Loading more notices failed"));
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (watched != m_list->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      QScrollBar* bar = m_list->verticalScrollBar();
      if (home_tab_chrome::pulledPastTop(m_list, wheel, m_overscroll, kOverscrollToRefresh)) {
        runDetached(refresh(), QStringLiteral("Reloading notices failed"));
      }
      // The wheel pulled past the end arms the footer, then loads the next page.
      if (wheel->angleDelta().y() < 0 && bar->value() == bar->maximum() && !m_loadingMore &&
          m_home->serverState().notificationsHasMore()) {
        // The delta is negative when scrolling down, so subtracting it adds up the pull. A usual
        // wheel notch is 120: the first gives 120 and arms the footer, the second reaches 240,
        // resets the sum and loads. A list too short to scroll has value and maximum both 0, so
        // the pull works there as well, where the scroll bar sends no signal.
        m_bottomOverscroll -= wheel->angleDelta().y();
        if (m_bottomOverscroll >= kOverscrollToLoadMore) {
          m_bottomOverscroll = 0;
          runDetached(loadMore(), QStringLiteral("Loading more notices failed"));
        } else {
          setFooterState(FooterState::armed);
        }
      } else if (wheel->angleDelta().y() > 0) {
        m_bottomOverscroll = 0;
        // Scrolling up calls off the armed state and clears the done text; loading, noMore and
        // failed stay, as they describe the pages and not the gesture.
        if (m_footerState == FooterState::armed || m_footerState == FooterState::done)
          setFooterState(FooterState::idle);
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      m_pressAt = mouse->position().toPoint();
      const Notice* notice = m_model->noticeAt(m_list->indexAt(m_pressAt).row());
      // A press beside the rows leaves the id empty, so the moves that follow start no drag. The
      // press is not consumed, and the list still handles it.
      m_dragId = notice ? notice->id : QString();
      m_dragOffset = 0;
      m_dragging = false;
      break;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (m_dragId.isEmpty() || !(mouse->buttons() & Qt::LeftButton)) break;
      const int dx = mouse->position().toPoint().x() - m_pressAt.x();
      // A drag begins beyond 12 pixels to the left with less than 12 of vertical movement: from
      // (200, 50) to (185, 55) is -15 and 5, so it starts. Once begun, vertical movement no longer
      // matters, and moving right of the press point holds the offset at 0.
      if (!m_dragging && dx < -12 && std::abs(mouse->position().toPoint().y() - m_pressAt.y()) < 12) m_dragging = true;
      if (m_dragging) {
        m_dragOffset = std::min(0, dx);
        m_delegate->setDrag(m_dragId, m_dragOffset);
        m_list->viewport()->update();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // Copied first, since the member is cleared for the next press whichever way this release
      // ends.
      const QString id = m_dragId;
      m_dragId.clear();
      if (m_dragging) {
        m_dragging = false;
        // The row goes when it was dragged over more than 35% of the width: in a 400 pixel
        // viewport, past -140. A shorter drag snaps back, and neither counts as a tap.
        const bool away = m_dragOffset < -m_list->viewport()->width() * 0.35;
        m_delegate->setDrag({}, 0);
        m_list->viewport()->update();
        if (away) dismiss(id);
        return true;
      }
      const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
      const Notice* notice = m_model->noticeAt(index.row());
      // Press and release must hit the same notice. Ids are compared and not rows, because the
      // list may have changed in between.
      if (!notice || notice->id != id) break;
      const NoticeRowLayout layout = NoticeRowLayout::of(*notice, m_list->visualRect(index));
      const QPointF at = mouse->position();
      if (layout.actionable && layout.accept.contains(at)) {
        // A click on a button of a busy notice is swallowed here, so it neither starts a second
        // request nor falls through to the row's tap.
        if (!notice->busy) runDetached(accept(id), QStringLiteral("Accepting failed"));
      } else if (layout.actionable && layout.reject.contains(at)) {
        if (!notice->busy) runDetached(reject(id), QStringLiteral("Rejecting failed"));
      } else {
        tapNotice(id);
      }
      return true;
    }
    case QEvent::ContextMenu: {
      const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
      const Notice* notice = m_model->noticeAt(m_list->indexAt(menuEvent->pos()).row());
      if (!notice) break;
      // The id is copied because exec() runs its own event loop, in which the model may change and
      // the notice pointer become stale. The actions use the copy.
      const QString id = notice->id;
      QMenu menu(this);
      if (notice->unread) {
        menu.addAction(QStringLiteral("标为已读"), this, [this, id] {
          runDetached(m_home->serverState().markNotificationRead(id), QStringLiteral("Marking a notice read failed"));
        });
      }
      menu.addAction(QStringLiteral("删除通知"), this, [this, id] { dismiss(id); });
      menu.exec(menuEvent->globalPos());
      return true;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tovan
