/*
 * Builds the conversation page and wires it to the home state. The home's changed signal drives
 * refresh, which picks the list or the empty state and sets the paging controls from the chat
 * repository, while the model and the tile delegate supply and paint the rows. Opening a row,
 * searching and the add menu only emit signals for the owner to handle. Pinning and deleting, from
 * the context menu or from a swipe, meet in one shared row-actions object, whose callbacks lead
 * back to the home state. Pages are loaded by scrolling near the end or by the retry button.
 */
#include "app/src/home/conversations_tab.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/src/home/conversation_avatar_painter.h"
#include "app/src/home/conversation_list_model.h"
#include "app/src/home/conversation_list_view.h"
#include "app/src/home/conversation_swipe_actions.h"
#include "app/src/home/conversation_tile.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_tab_chrome.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/error.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/chat/presentation/timeline/conversation_load_more_boundary.h"
#include "shared/widgets/anchored_popup.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_search_box.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// A rounded panel on the panel colour (menus and dialogs of the tab).
class TabPanel : public QWidget {
 public:
  explicit TabPanel(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  // The colours are read at each paint, so a repaint is enough to pick up a new theme. The inset
  // of 0.5 puts the one-pixel border on pixel centres, which keeps its straight edges sharp.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    painter.setPen(colors.border);
    painter.setBrush(colors.panel);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

// With TOVAN_STARTUP_MARKER set, prints one line on standard output once the first frame that paints the list with
// rows has been painted and flushed; start-up measurements wait for it.
class FirstListFrameMarker : public QObject {
 public:
  static constexpr char kVariable[] = "TOVAN_STARTUP_MARKER";

  // The filter sits on the application because it has to see events of two objects, the list's
  // viewport and its window. The list is the parent, so the marker goes away with it.
  explicit FirstListFrameMarker(QListView* list) : QObject(list), m_list(list) { qApp->installEventFilter(this); }
  ~FirstListFrameMarker() override { qApp->removeEventFilter(this); }

 protected:
  // Works in two steps: a paint of the viewport while the model has rows sets m_rowsPainted, and
  // the end of a window update request then prints the line. A list that is still empty sets
  // nothing, so the marker keeps waiting.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == m_list->viewport() && m_list->model()->rowCount() > 0) {
      m_rowsPainted = true;
      return false;
    }
    if (event->type() != QEvent::UpdateRequest || m_inFrame || watched != m_list->window()) return false;
    // The frame runs here, so that the line follows its end.
    m_inFrame = true;
    QCoreApplication::sendEvent(watched, event);
    m_inFrame = false;
    if (m_rowsPainted) {
      std::fprintf(stdout, "tovan: conversation list painted, %d rows\n", m_list->model()->rowCount());
      std::fflush(stdout);
      // One line is enough, so the filter is taken off here; the destructor's second removal does
      // nothing.
      qApp->removeEventFilter(this);
    }
    // The window has already handled the event in the nested call, so it is stopped here to avoid
    // running the frame twice.
    return true;
  }

 private:
  QListView* m_list;
  bool m_inFrame = false;
  bool m_rowsPainted = false;
};

// Fills %1 with the text colour and %2 with the hover colour. HexArgb keeps the alpha of a
// translucent colour, which the plain name would drop. The colours are fixed in the string, so a
// menu keeps those it was opened with.
QString entryStyle(const V4ThemeColors& colors, const QColor& text) {
  return QStringLiteral(
             "QPushButton{border:none;background:transparent;text-align:left;padding:0 16px;color:%1;}"
             "QPushButton:hover{background:%2;}")
      .arg(text.name(QColor::HexArgb), colors.accentSoft.name(QColor::HexArgb));
}

}  // namespace

// The order of steps matters: the delegate needs the model, the event filters and the swipe
// actions need the list, and the closing refresh() touches the body, both paging controls and the
// load boundary, so it must come after they are created. The model comes before the delegate in
// the class too, since members are initialised in the order of their declaration.
ConversationsTab::ConversationsTab(HomeScreenState* home, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_model(new ConversationListModel(home, this)),
      m_delegate(new ConversationTile(m_model, this)) {
  setObjectName(QStringLiteral("conversationsTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);

  auto* header = home_tab_chrome::header(QStringLiteral("会话"), this);
  m_addMenu = home_tab_chrome::addMenu(QStringLiteral("conversationsAddMenu"),
                                       {[this] { Q_EMIT addFriendRequested(); }, [this] { Q_EMIT addAgentRequested(); },
                                        [this] { Q_EMIT createGroupRequested(); }});
  header->setTrailing(m_addMenu);
  column->addWidget(header);

  auto* search = new V4SearchBox(QStringLiteral("搜索对话 / 智能体 / 群聊"), this);
  search->setObjectName(QStringLiteral("conversationSearchEntry"));
  search->setOnTap([this] { Q_EMIT searchRequested(); });
  column->addLayout(home_tab_chrome::searchRow(search));

  m_body = new QStackedWidget(this);
  m_list = new ConversationListView(m_body);
  home_tab_chrome::setUpList(m_list, QStringLiteral("conversationList"), QStringLiteral("会话列表"));
  m_list->setModel(m_model);
  // Returns the first and last row index, or the empty range 0 to -1 while the list is hidden. It
  // needs scroll values in pixels. With a value of 152 and a viewport 304 high the result is 152 /
  // 76 = 2 to 456 / 76 = 6. The last index is not limited to the row count, so a short list can
  // yield one past its end.
  m_list->setItemDelegate(m_delegate);
  // Rows have one height and no spacing: the rows on screen follow from the scroll position.
  m_model->setVisibleRows([this]() -> std::pair<int, int> {
    if (!m_list->isVisible()) return {0, -1};
    const int top = m_list->verticalScrollBar()->value();
    return {top / ConversationTile::kRowHeight, (top + m_list->viewport()->height()) / ConversationTile::kRowHeight};
  });
  m_list->setUniformItemSizes(true);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal is tied to no particular row here: a picture that arrives repaints the whole
  // viewport.
  connect(m_delegate->avatars(), &ConversationAvatarPainter::imageReady, m_list->viewport(),
          qOverload<>(&QWidget::update));
  // The page colour behind the rows makes the viewport opaque: a scroll moves the painted rows and paints only
  // the rows that come into view.
  followPageBackground();
  followAppearance(m_list, [this] { followPageBackground(); });
  // The style fills the whole bar: painting it does not repaint what lies behind (the search entry's shadow).
  m_list->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Both objects are watched because key presses arrive at the list, while paint events arrive at
  // its viewport.
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  m_body->addWidget(m_list);
  // Comes after setModel because the marker's filter calls rowCount() on the model without a null
  // check.
  if (qEnvironmentVariableIsSet(FirstListFrameMarker::kVariable)) new FirstListFrameMarker(m_list);
  // Deleting has two halves: onDelete asks the chat screen to delete the conversation, and
  // onDeleted takes the row out of the home's own list.
  ConversationSwipeActionTile::Actions rowActions;
  rowActions.onTogglePinned = [this](std::shared_ptr<Conversation> row, bool pinned) {
    return m_home->setConversationPinned(std::move(row), pinned);
  };
  rowActions.onDelete = [this](std::shared_ptr<Conversation> row) {
    return m_home->chatScreen().deleteConversation(std::move(row));
  };
  rowActions.onDeleted = [this](const Conversation& row) { m_home->removeConversationLocally(row); };
  m_rowActions = new ConversationSwipeActionTile(this, std::move(rowActions));
  m_swipe = new ConversationSwipeActions(m_list, m_model, this);
  m_delegate->setSwipeActions(m_swipe);
  // The swipe buttons go through the same methods as the context menu, so both ways of pinning or
  // deleting behave alike. Deleting by swipe therefore asks for confirmation too.
  m_swipe->setActions([this](std::shared_ptr<Conversation> row) { return togglePinned(std::move(row)); },
                      [this](std::shared_ptr<Conversation> row) { return confirmAndDelete(std::move(row)); });

  m_empty = new QWidget(m_body);
  m_empty->setObjectName(QStringLiteral("conversationsEmptyState"));
  auto* empty = new QVBoxLayout(m_empty);
  empty->addStretch(2);
  auto* emptyTitle = new QLabel(QStringLiteral("暂无会话"), m_empty);
  emptyTitle->setFont(kitFont(18, QFont::DemiBold));
  emptyTitle->setAlignment(Qt::AlignCenter);
  auto* emptyMessage = new QLabel(QStringLiteral("好友聊天和群聊会出现在这里。"), m_empty);
  emptyMessage->setFont(kitFont(14));
  emptyMessage->setAlignment(Qt::AlignCenter);
  emptyMessage->setWordWrap(true);
  auto* addFriend = new QPushButton(QStringLiteral("添加好友"), m_empty);
  addFriend->setObjectName(QStringLiteral("conversationsEmptyAddFriend"));
  addFriend->setProperty("tone", QStringLiteral("filled"));
  addFriend->setCursor(Qt::PointingHandCursor);
  empty->addWidget(emptyTitle);
  empty->addSpacing(8);
  empty->addWidget(emptyMessage);
  empty->addSpacing(16);
  empty->addWidget(addFriend, 0, Qt::AlignHCenter);
  empty->addStretch(3);
  m_body->addWidget(m_empty);
  column->addWidget(m_body, 1);

  m_loading = new QLabel(QStringLiteral("加载中..."), this);
  m_loading->setObjectName(QStringLiteral("conversationsLoadingMore"));
  // The member is declared as a plain QWidget, as the rest of the class only shows or hides it, so
  // setting the alignment needs the cast.
  static_cast<QLabel*>(m_loading)->setAlignment(Qt::AlignCenter);
  column->addWidget(m_loading);
  m_retry = new QPushButton(QStringLiteral("加载失败，重试"), this);
  m_retry->setObjectName(QStringLiteral("conversationsLoadMoreRetry"));
  m_retry->setFlat(true);
  m_retry->setProperty("tone", QStringLiteral("text"));
  column->addWidget(m_retry, 0, Qt::AlignHCenter);

  connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (auto row = m_model->conversationAt(index.row())) Q_EMIT conversationActivated(row);
  });
  connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
    if (auto row = m_model->conversationAt(index.row())) Q_EMIT conversationActivated(row);
  });
  // For a scroll area this signal reports viewport coordinates, which is why the viewport does the
  // mapping to global ones. Below the last row indexAt gives an invalid index with row -1, and the
  // menu opens only if the model returns a conversation.
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    const QModelIndex index = m_list->indexAt(position);
    if (auto row = m_model->conversationAt(index.row())) {
      showConversationMenu(row, m_list->viewport()->mapToGlobal(position));
    }
  });
  // Only a scroll near the end (or rows that arrived) asks for the next page; a failed page is asked for again by
  // the retry button or a further scroll.
  m_loadMore = new ConversationLoadMoreBoundary(
      m_list,
      [this] {
        // The repository is looked up on each call instead of being captured, since the home may
        // have none at that moment; the request is then dropped.
        if (LiveChatRepository* store = m_home->chatRepository()) {
          runDetached(store->loadMoreConversations(), QStringLiteral("Loading more conversations failed"));
        }
      },
      kLoadMoreThreshold);
  connect(addFriend, &QPushButton::clicked, this, &ConversationsTab::addFriendRequested);
  connect(m_retry, &QPushButton::clicked, this, [this] {
    if (auto* store = m_home->chatRepository()) {
      runDetached(store->loadMoreConversations(), QStringLiteral("Loading more conversations failed"));
    }
  });
  // The signal only covers later changes, so the first state is set by calling refresh() directly.
  connect(m_home, &HomeScreenState::changed, this, &ConversationsTab::refresh);
  refresh();
}

void ConversationsTab::followPageBackground() {
  // Runs once during construction and again from the followAppearance callback, so the list's
  // background follows the theme. m_listBackground is kept in the tab between these calls.
  home_tab_chrome::fillListBackground(m_list, V4ThemeColors::of(this).pageBackground, m_listBackground);
}

void ConversationsTab::setWideLayout(bool wide) { m_model->setWideLayout(wide); }

// Derives what is shown from the current state and keeps nothing itself, so it can run at any time
// after construction. Without a repository both paging controls are hidden and the load boundary
// is off.
void ConversationsTab::refresh() {
  m_body->setCurrentWidget(m_home->conversations().isEmpty() ? m_empty : m_list);
  LiveChatRepository* store = m_home->chatRepository();
  m_loading->setVisible(store && store->isLoadingMoreConversations());
  // An earlier error may still be set while a new attempt runs, so the loading check keeps the
  // retry button and the loading label from showing together.
  m_retry->setVisible(store && !store->isLoadingMoreConversations() && store->loadMoreConversationsError());
  m_loadMore->setEnabled(store && store->canLoadMoreConversations());
  m_loadMore->setLoading(store && store->isLoadingMoreConversations());
}

bool ConversationsTab::eventFilter(QObject* watched, QEvent* event) {
  // The page colour goes under the rows at every paint: the window's style can replace the viewport's palette
  // (a tab built before it joined the window came up light in the dark theme).
  if (watched == m_list->viewport() && event->type() == QEvent::Paint) {
    // The painter is local, so it has ended before the list opens its own on the same viewport.
    // Returning false lets the event go on, and the rows are painted over this fill.
    QPainter painter(m_list->viewport());
    painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), V4ThemeColors::of(this).pageBackground);
    return false;
  }
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (auto row = m_model->conversationAt(m_list->currentIndex().row())) {
        Q_EMIT conversationActivated(row);
        // Swallowing the key keeps the view from handling it as well; where the view answers
        // Return with activated, the row would otherwise open twice. With no current row the key
        // passes through.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ConversationsTab::toast(const QString& message) { AppToast::showWithContext(this, message); }

// Builds a new menu for each call, so the pin entry's text reflects isPinned at the moment of
// opening. The click handlers hold the shared pointer, which keeps the conversation alive while
// the menu is open, even if the list drops its row.
void ConversationsTab::showConversationMenu(std::shared_ptr<Conversation> conversation, const QPoint& globalPosition) {
  auto* panel = new TabPanel;
  panel->setObjectName(QStringLiteral("conversationMenu"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(0);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  auto* pin = new QPushButton(conversation->isPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), panel);
  auto* remove = new QPushButton(QStringLiteral("删除"), panel);
  for (auto* entry : {pin, remove}) {
    entry->setFixedHeight(40);
    entry->setMinimumWidth(148);
    entry->setFont(kitFont(15));
    entry->setCursor(Qt::PointingHandCursor);
    layout->addWidget(entry);
  }
  pin->setObjectName(QStringLiteral("conversationMenuPin"));
  remove->setObjectName(QStringLiteral("conversationMenuDelete"));
  pin->setStyleSheet(entryStyle(colors, colors.primaryText));
  remove->setStyleSheet(entryStyle(colors, colors.danger));
  // The point is stored relative to the tab and added to the anchor's corner when the popup is
  // placed, which puts it in the overlay's coordinates.
  const QPoint local = mapFromGlobal(globalPosition);
  AnchoredPopup* popup =
      AnchoredPopup::open(this, panel, [local](const QRect& anchor, const QSize& size, const QRect& overlay) {
        QPoint at = anchor.topLeft() + local;
        // Keeps 8 free at the right and bottom. If overlay.right() is 999 and the menu is 148
        // wide, a click at x 900 places it at 999 - 148 - 8 = 843.
        at.setX(std::min(at.x(), overlay.right() - size.width() - 8));
        at.setY(std::min(at.y(), overlay.bottom() - size.height() - 8));
        return at;
      });
  // The panel was created without a parent, so when no popup opens it has to be deleted here.
  if (!popup) {
    delete panel;
    return;
  }
  // Both pointers turn null when their object is destroyed. The handlers close the popup first and
  // then test the tab again, in case closing the popup led to its destruction.
  const QPointer<AnchoredPopup> guard(popup);
  const QPointer<ConversationsTab> self(this);
  connect(popup, &AnchoredPopup::dismissRequested, popup, [guard] {
    if (guard) guard->close();
  });
  connect(pin, &QPushButton::clicked, this, [guard, self, conversation] {
    if (guard) guard->close();
    if (self) runDetached(self->togglePinned(conversation), QStringLiteral("Pinning failed"));
  });
  connect(remove, &QPushButton::clicked, this, [guard, self, conversation] {
    if (guard) guard->close();
    if (self) self->requestDelete(conversation);
  });
}

// Passes the coroutine's task on without awaiting it. The caller must await it or hand it to
// runDetached, as the menu entry does.
QCoro::Task<void> ConversationsTab::togglePinned(std::shared_ptr<Conversation> conversation) {
  return m_rowActions->togglePinned(std::move(conversation));
}

// The form for callers that cannot await, such as the menu's click handler: it starts the question
// and the delete, then returns without waiting for either.
void ConversationsTab::requestDelete(std::shared_ptr<Conversation> conversation) {
  runDetached(confirmAndDelete(std::move(conversation)), QStringLiteral("Deleting a conversation failed"));
}

QCoro::Task<void> ConversationsTab::confirmAndDelete(std::shared_ptr<Conversation> conversation) {
  return m_rowActions->confirmAndDelete(std::move(conversation));
}

// Enters the shared delete after the question, so the caller must already have the user's consent.
QCoro::Task<void> ConversationsTab::deleteConfirmed(std::shared_ptr<Conversation> conversation) {
  return m_rowActions->deleteConfirmed(std::move(conversation));
}

}  // namespace tovan
