/*
 * Lays out the home as a scaffold (tabs, banner, bottom navigation) and a detail pane, side by
 * side in the wide and balanced layouts, with the scaffold alone in the narrow one.
 * HomeScreenState holds the selected tab and conversation; its changed signal runs refresh, which
 * brings both stacks in line. applyLayout builds the two sides once and later moves them between
 * containers. showWideChat puts the chat into the detail pane, while openConversation pushes it on
 * the route stack in the narrow layout. Several costly parts wait for the scaffold's first paint.
 */
#include "app/src/home/home_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app/src/home/contacts_tab.h"
#include "app/src/home/conversations_tab.h"
#include "app/src/home/home_bottom_navigation.h"
#include "app/src/home/home_contacts_pane.h"
#include "app/src/home/home_me_pane.h"
#include "app/src/home/home_page_background.h"
#include "app/src/home/home_search_page.h"
#include "app/src/home/server_state_error_banner.h"
#include "app/src/overlays/agent_setup_sheet.h"
#include "app/src/space/space_tab.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "features/agents/domain/agent_source_choices.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_send_controller.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/groups/group_mention_picker_sheet.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/display_settings/presentation/display_settings_pages.h"
#include "features/home/presentation/current_user_profile_page.h"
#include "features/home/presentation/me_tab.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/pane_tab_order.h"
#include "shared/widgets/resizable_wide_split_pane.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

// The narrow layout's chat, pushed on the window's route stack; Escape that nothing inside took goes back.
class PushedChat : public HomePageBackground {
 public:
  using HomePageBackground::HomePageBackground;
  std::function<void()> onBack;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && onBack) {
      onBack();
      event->accept();
      return;
    }
    HomePageBackground::keyPressEvent(event);
  }
};

// The 1 px divider between the balanced halves.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedWidth(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), V4ThemeColors::of(this).border);
  }
};

}  // namespace

// The order of the steps matters: applyLayout creates m_conversations, which the connections below
// need, and refresh comes last, when the state may have started and the signals are connected.
HomeScreen::HomeScreen(HomeScreenInputs inputs, HomeScreenServices services, QWidget* parent, Start start)
    : QWidget(parent), m_state(new HomeScreenState(std::move(inputs), std::move(services), this)) {
  setObjectName(QStringLiteral("homeScreen"));
  setFocusPolicy(Qt::StrongFocus);
  // This parent was set while just the base class existed, so the override of event() did not see
  // the change and the filter has to be installed here.
  if (parent) parent->installEventFilter(this);
  m_state->setPageHost(this);
  m_root = new QStackedWidget(this);
  auto* rootLayout = new QVBoxLayout(this);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->addWidget(m_root);
  // Builds the two sides inside the first layout's container.
  applyLayout();

  connect(m_state, &HomeScreenState::changed, this, &HomeScreen::refresh);
  connect(m_state, &HomeScreenState::toastRequested, this,
          [this](const QString& message) { AppToast::showWithContext(this, message); });
  connect(m_state, &HomeScreenState::conversationOpenRequested, this,
          [this](const QString& localId) { openConversation(m_state->projection().conversationById(localId), true); });
  connect(
      m_state, &HomeScreenState::forwardResultReady, this,
      [this](const ForwardResultViewData& data, const QStringList& failedIds, const PendingForwardCommand& command) {
        const QPointer<HomeScreenState> state(m_state);
        m_forwardResultSheet = showForwardResultSheet(this, data, [state, failedIds, command] {
          // The coroutine gets its values as parameters, which are copied into its frame. Captures
          // would belong to the temporary lambda and be gone after the first suspension.
          runDetached(
              [](QPointer<HomeScreenState> home, QStringList ids, PendingForwardCommand pending) -> QCoro::Task<void> {
                if (home) co_await home->chatScreen().retryFailedForwardTargets(ids, pending);
              }(state, failedIds, command),
              QStringLiteral("Retrying a forward failed"));
        });
      });
  connect(m_conversations, &ConversationsTab::conversationActivated, this,
          [this](const std::shared_ptr<Conversation>& row) { openConversation(row); });
  connect(m_conversations, &ConversationsTab::addFriendRequested, this, &HomeScreen::openAddFriendPage);
  connect(m_conversations, &ConversationsTab::addAgentRequested, this, &HomeScreen::openAgentSetupPage);
  connect(m_conversations, &ConversationsTab::createGroupRequested, this, &HomeScreen::openCreateGroupPage);
  connect(m_conversations, &ConversationsTab::searchRequested, this,
          [this] { pushHomeSearchPage(this, this, HomeSearchScope::conversations); });
  auto* devDebug = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this);
  connect(devDebug, &QShortcut::activated, this, [this] {
    // Selecting the tab lands on the settings, so the debug page has to be opened after it.
    selectTab(HomeScreenState::kMeTab);
    openDevDebugPage();
  });

  if (start == Start::now) {
    // Set before the state starts: showWideChat holds the chat page back for the first frame just
    // when the home has started. With another start value, start() does this later.
    m_started = true;
    m_state->start();
  }
  refresh();
}

// Called once, from the first applyLayout. The stack's positions have to match the tab constants,
// since refresh uses the selected tab directly as the index; replaceStandIn later swaps the
// placeholders in place.
QWidget* HomeScreen::buildScaffold(QWidget* parent) {
  auto* scaffold = new HomePageBackground(parent);
  m_tabs = new QStackedWidget(scaffold);
  m_conversations = new ConversationsTab(m_state, m_tabs);
  m_tabs->addWidget(m_conversations);
  // Above the tabs, after the list in the focus chain.
  m_serverStateBanner = new ServerStateErrorBanner(m_state, scaffold);
  scaffold->layout()->addWidget(m_serverStateBanner);
  connect(m_state, &HomeScreenState::changed, m_serverStateBanner, &ServerStateErrorBanner::sync);
  // The other tabs' places until they are built.
  for (int index = HomeScreenState::kContactsTab; index <= HomeScreenState::kMeTab; ++index) {
    m_tabs->addWidget(new QWidget(m_tabs));
  }
  m_navigation = new HomeBottomNavigation(scaffold);
  // Goes through selectTab and not straight to the state, so that choosing the Me tab also returns
  // its pane to the settings.
  m_navigation->onSelected = [this](int index) { selectTab(index); };
  scaffold->layout()->addWidget(m_tabs);
  scaffold->layout()->addWidget(m_navigation);
  // Watches for the first paint; eventFilter takes the filter off again once it has seen it.
  scaffold->installEventFilter(this);
  return scaffold;
}

// Builds the detail stack in the same order as the tabs: chat, contacts, space, Me. The same index
// therefore selects both sides.
QStackedWidget* HomeScreen::buildDetail(QWidget* parent) {
  auto* detail = new QStackedWidget(parent);
  detail->setObjectName(QStringLiteral("wideDetailPane"));
  m_chatDetail = new HomePageBackground(detail);
  m_chatDetail->setObjectName(QStringLiteral("wideChatDetail"));
  m_chatEmpty = new ChatEmptyState(glyphs::chatBubble(), QStringLiteral("暂无会话"),
                                   QStringLiteral("添加好友或打开群聊后，会在这里显示聊天内容。"), m_chatDetail);
  m_chatEmpty->setObjectName(QStringLiteral("wideChatEmptyState"));
  m_chatDetail->layout()->addWidget(m_chatEmpty);
  // The empty state and the routes share one column; showWideChat hides one when it shows the
  // other.
  m_chatRoutes = new WideDetailPaneNavigator(m_chatDetail);
  m_chatRoutes->hide();
  m_chatDetail->layout()->addWidget(m_chatRoutes);
  detail->addWidget(m_chatDetail);
  // The contacts and space panes' places until they are built.
  detail->addWidget(new QWidget(detail));
  detail->addWidget(new QWidget(detail));
  m_mePane = new HomeMePane(this, detail);
  detail->addWidget(m_mePane);
  return detail;
}

// Starts a home that was constructed without starting. Once started, further calls are ignored
// together with their inputs; setInputs is the way to change those.
void HomeScreen::start(HomeScreenInputs inputs) {
  if (m_started) return;
  m_started = true;
  m_state->setInputs(std::move(inputs));
  m_state->start();
  refresh();
}

HomeScreen::~HomeScreen() {
  // The pages read the state while they go. The pushed chat lives on the window's route stack, outside the home.
  delete m_chatPage;
  // The member is cleared first, so a pushedChatClosed call caused by the pops below finds no
  // match and returns without touching the state.
  if (const QPointer<QWidget> pushed = std::exchange(m_pushedChat, nullptr)) {
    if (Navigator* navigator = nearestNavigator(pushed)) {
      // Pops whatever the chat opened on top of it and then the chat itself. The weak pointer ends
      // the loop if a pop deletes the page.
      while (pushed && navigator->indexOf(pushed) >= 0 && navigator->pop()) {
      }
    }
    // Covers a page that is still there, for example when no route stack was found; after a
    // deletion by the stack the pointer is null and this does nothing.
    delete pushed;
  }
  // Last, because the pages removed above may still read the state in their destructors.
  m_state->dispose();
}

void HomeScreen::setInputs(HomeScreenInputs inputs) {
  m_state->setInputs(std::move(inputs));
  refresh();
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

// A page pushed over the home hides it, and a hidden page of the route stack is not resized: the home follows its
// parent's size then, so that growing the window out of the narrow layout still closes the pushed chat.
bool HomeScreen::event(QEvent* event) {
  // parentWidget() is still the old parent at this event and already the new one at ParentChange,
  // so the filter moves along with the home.
  if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
  if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
  return QWidget::event(event);
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  // The scaffold is in every layout's first frame.
  if (watched == m_scaffold && event->type() == QEvent::Paint && m_started && !m_firstFramePainted) {
    // Set once and never cleared, so the deferred work is started a single time. Paints before the
    // start do not count.
    m_firstFramePainted = true;
    m_scaffold->removeEventFilter(this);
    if (m_chatPageAwaitsFirstFrame) {
      // A zero timer lets the current paint finish before the page is built. The flag may have
      // been cleared meanwhile, by a lost selection or a page already built, and then nothing is
      // left to do; the same holds after a change to the narrow layout.
      QTimer::singleShot(0, this, [this] {
        if (!std::exchange(m_chatPageAwaitsFirstFrame, false) || m_mode == HomeLayoutMode::narrow) return;
        showWideChat(true);
      });
    }
    QTimer::singleShot(0, this, &HomeScreen::buildNextDeferredPart);
  }
  // While the home is visible its own resizeEvent does this. The filter covers the hidden state,
  // where that event may not come.
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isVisible()) applyLayout();
  return QWidget::eventFilter(watched, event);
}

bool HomeScreen::focusNextPrevChild(bool next) {
  // With two panes side by side, the next stop is sought in the scaffold and the detail, in that
  // order. When the search gives none, Qt's usual focus chain decides.
  if (m_mode != HomeLayoutMode::narrow) {
    if (QWidget* target = paneTabStopFrom({m_scaffold, m_detail}, this, QApplication::focusWidget(), next)) {
      target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

// Chooses the layout mode from the width and rebuilds the container when the mode changes. The
// scaffold and the detail survive every change, so their tabs, lists and routes keep their state
// unless a step below ends it.
void HomeScreen::applyLayout() {
  // A hidden home may have an outdated width, so its parent's is used. This also gives the first
  // layout a sensible value, as the constructor runs before the home is shown.
  const int layoutWidth = isVisible() || !parentWidget() ? width() : parentWidget()->width();
  const HomeLayoutMode mode = HomeLayout::modeFor(HomeLayout::isDesktopPlatform(), layoutWidth);
  // Resizing within one mode ends here; the first call gets past because nothing has been applied
  // yet.
  if (m_layoutApplied && mode == m_mode) return;
  // The pushed chat belongs to the narrow layout and the chat pane to the others; between the wide and the
  // balanced layout the pane moves with what it shows.
  if (m_layoutApplied && m_mode == HomeLayoutMode::narrow && m_pushedChat) {
    // The chat stays in view, beside the conversation list.
    m_tabBeforePush = HomeScreenState::kConversationsTab;
    // Closing the chat selects the tab set above. The refresh at the end then shows the selected
    // conversation in the detail pane.
    closePushedChat();
  }
  if (m_layoutApplied && mode == HomeLayoutMode::narrow) {
    // The pane is not shown in the narrow layout, so its chat is ended and not pushed instead; the
    // user sees the scaffold.
    endChatPage();
    m_chatRoutes->clearRoute();
  }
  const bool built = m_layoutApplied;
  m_layoutApplied = true;
  m_mode = mode;
  if (built) {
    // Take the two sides out of the old container.
    m_scaffold->setParent(this);
    m_detail->setParent(this);
    m_scaffold->hide();
    m_detail->hide();
    // The two sides must have left by now, or deleting the old container would delete them as its
    // children. The deletion is deferred because this can run inside a resize event.
    for (QWidget* old : {static_cast<QWidget*>(m_split.data()), m_balanced.data(), m_narrow.data()}) {
      if (!old) continue;
      m_root->removeWidget(old);
      old->deleteLater();
    }
  }

  // On the first layout the sides are built where they are shown: a built subtree moved under the style sheet is
  // polished again, hidden pages included.
  QWidget* container = nullptr;
  switch (mode) {
    case HomeLayoutMode::wide: {
      m_split = new ResizableWideSplitPane(nullptr, nullptr, m_root);
      m_split->setKeys(QStringLiteral("wideChatLeftPane"), QStringLiteral("wideChatRightPane"),
                       QStringLiteral("wideChatSplitHandle"));
      m_split->setMinLeftWidth(HomeLayout::kMinLeftWidth);
      m_split->setMinRightWidth(HomeLayout::kMinRightWidth);
      m_split->setDividerColor(V4ThemeColors::of(this).border);
      m_split->setLeftWidth(m_leftWidth);
      connect(m_split, &ResizableWideSplitPane::leftWidthChanged, this, [this](double width) {
        // The width is kept in the home, as the split pane is built anew each time the wide layout
        // returns. Dragged to 400, left for the narrow layout and entered again, the pane starts
        // at 400.
        m_leftWidth = width;
        if (m_split) m_split->setLeftWidth(width);
      });
      if (!built) {
        m_scaffold = buildScaffold(m_split->leftBox());
        m_detail = buildDetail(m_split->rightBox());
      }
      m_split->leftBox()->layout()->addWidget(m_scaffold);
      m_split->rightBox()->layout()->addWidget(m_detail);
      container = m_split;
      break;
    }
    case HomeLayoutMode::balanced: {
      m_balanced = new QWidget(m_root);
      // Equal stretch factors give the two sides the same share; the fixed divider between them
      // takes its pixel first.
      auto* row = new QHBoxLayout(m_balanced);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(0);
      if (!built) {
        m_scaffold = buildScaffold(m_balanced);
        m_detail = buildDetail(m_balanced);
      }
      m_scaffold->setObjectName(QStringLiteral("wideChatLeftPane"));
      row->addWidget(m_scaffold, 1);
      row->addWidget(new Divider(m_balanced));
      row->addWidget(m_detail, 1);
      container = m_balanced;
      break;
    }
    case HomeLayoutMode::narrow: {
      auto* stack = new QStackedWidget(m_root);
      if (!built) {
        m_scaffold = buildScaffold(stack);
        // The detail is built here too, though it is not shown: refresh sets its index in every
        // layout, and the Me pane inside it serves the narrow layout as well. It waits as a hidden
        // child of the home.
        m_detail = buildDetail(this);
        m_detail->hide();
      }
      stack->addWidget(m_scaffold);
      m_narrow = stack;
      container = stack;
      break;
    }
  }
  container->setObjectName(mode == HomeLayoutMode::narrow ? QStringLiteral("homeScaffold")
                                                          : QStringLiteral("wideChatLayout"));
  m_root->addWidget(container);
  m_root->setCurrentWidget(container);
  // Changing the parent hid both sides explicitly, and a layout does not show such widgets by
  // itself. In the narrow layout the detail stays hidden.
  if (built) {
    m_scaffold->show();
    if (mode != HomeLayoutMode::narrow) m_detail->show();
  }
  m_conversations->setWideLayout(mode != HomeLayoutMode::narrow);
  // The constructor refreshes once all is connected.
  if (built) refresh();
}

// Builds one missing part per turn of the event loop, so input and painting get their turn in
// between. Parts that refresh has already built are skipped, and the chain ends when the four
// exist.
void HomeScreen::buildNextDeferredPart() {
  if (!m_contacts) {
    ensureContactsTab();
  } else if (!m_contactsPane) {
    contactsPane();
  } else if (!m_spaceTab) {
    ensureSpaceTab();
  } else if (!m_spaceDetail) {
    ensureSpaceDetail();
  } else {
    return;
  }
  QTimer::singleShot(0, this, &HomeScreen::buildNextDeferredPart);
}

// Brings the widgets in line with the state. It runs at every change signal, so the steps have to
// be cheap when nothing is new: the ensure methods return early and showWideChat keeps a page that
// fits.
void HomeScreen::refresh() {
  const int tab = m_state->selectedTabIndex();
  // The selected tab's parts are built before the stacks select the index, so the real page is
  // shown and not its placeholder. This happens when a tab is chosen before its deferred build.
  if (tab == HomeScreenState::kContactsTab) {
    ensureContactsTab();
    contactsPane();
  }
  if (tab == HomeScreenState::kSpaceTab) {
    ensureSpaceTab();
    ensureSpaceDetail();
  }
  if (tab == HomeScreenState::kMeTab) ensureMeTab();
  m_tabs->setCurrentIndex(tab);
  m_detail->setCurrentIndex(tab);
  m_navigation->setState(tab, m_state->hasUnreadConversation(), m_state->hasUnreadNotice());
  refreshMeTab();
  if (m_mode != HomeLayoutMode::narrow) showWideChat();
  // A conversation that has left the projection takes its pushed chat with it. The other layouts
  // need no such check, since showWideChat follows the selected conversation.
  if (m_mode == HomeLayoutMode::narrow && m_pushedChat && m_chatPage &&
      !m_state->projection().conversationById(m_chatShownFor)) {
    closePushedChat();
  }
}

// Builds the page with its composer and records both, with the conversation's id, as the chat in
// use. An earlier chat has to be ended before this, because its pointers are overwritten here
// without a dispose.
ChatPage* HomeScreen::buildChatPage(const Conversation& conversation, int initialUnreadCount, QWidget* parent) {
  auto* page = new ChatPage(&m_state->chatScreen(), conversation.id, initialUnreadCount, std::nullopt, parent);
  page->setObjectName(QStringLiteral("chat-") + conversation.id);
  // The page's screen state binds the composer to the conversation's draft and sends what it submits.
  auto* composer = new ChatComposer;
  page->setComposer(composer);
  const QPointer<ChatPage> guard(page);
  connect(composer, &ChatComposer::fieldTapped, page, [guard] {
    // Tapping the field brings the newest messages into view.
    if (guard) guard->requestImmediateScrollToBottom();
  });
  if (conversation.kind == ConversationKind::group) {
    // "@" opens the group's member picker, read afresh each time.
    const QPointer<HomeScreenState> state(m_state);
    // The id is copied, because the picker's callback runs later, when the conversation passed in
    // may be gone.
    const QString remoteId = conversation.remoteConversationId.value_or(QString()).trimmed();
    bindGroupMentionPicker(composer, [state, remoteId] {
      GroupMentionPickerInputs inputs;
      // The picker gets empty inputs once the home's state has gone. Otherwise blank remarks are
      // left out, and a group the home does not know leaves the member list empty.
      if (!state) return inputs;
      const ChatGroupProfileHost& host = *state;
      inputs.conversationId = remoteId;
      inputs.currentUserId = host.currentUserId();
      for (const Friend& contact : host.groupContacts().friends) {
        if (!contact.remark.trimmed().isEmpty()) inputs.friendRemarks.insert(contact.id, contact.remark.trimmed());
      }
      if (const std::optional<GroupChat> group = host.groupById(remoteId)) inputs.members = group->members;
      inputs.repository = host.groupChatRepository();
      return inputs;
    });
  }
  m_chatPage = page;
  m_composer = composer;
  m_chatShownFor = conversation.id;
  return page;
}

// Ends the chat in use and clears the three fields that describe it. The widget is not deleted
// here: it belongs to the route stack or the pushed page that holds it. Calling this without a
// chat does no harm.
void HomeScreen::endChatPage() {
  if (m_chatPage) m_chatPage->dispose();
  m_chatPage = nullptr;
  m_composer = nullptr;
  m_chatShownFor.clear();
}

// Makes the detail pane show the selected conversation. now skips the wait for the first frame, as
// after a user's choice or when that frame has been painted.
void HomeScreen::showWideChat(bool now) {
  const auto selected = m_state->selectedConversationOrNull();
  if (now) m_chatPageAwaitsFirstFrame = false;
  if (!selected) {
    // Without a selection nothing is waited for any more; otherwise the timer after the first
    // frame would still ask for a page.
    m_chatPageAwaitsFirstFrame = false;
    if (m_chatRoutes->depth() > 0) {
      endChatPage();
      m_chatRoutes->clearRoute();
    }
    m_chatRoutes->hide();
    m_chatEmpty->show();
    return;
  }
  // The common case at a refresh: the page already belongs to the selection. It is kept, along
  // with its scroll position and whatever was opened over it.
  if (m_chatPage && m_chatShownFor == selected->id) return;
  // At a start the conversation list's first frame comes first (the page's header, timeline and composer cost
  // several milliseconds to build and lay out); the pane stays blank for that frame.
  if (!now && m_started && !m_firstFramePainted && window()->isVisible()) {
    m_chatPageAwaitsFirstFrame = true;
    m_chatEmpty->hide();
    return;
  }
  // Between the first paint and the timer that follows it, the building is left to that timer.
  if (m_chatPageAwaitsFirstFrame) return;
  // Selecting a conversation can change its row's unread count, so the count noted at the opening
  // is preferred for the same id. If the row had 3 and now reads 0, the page still gets 3; any
  // other selection uses the row's own count.
  const int unread =
      m_state->wideOpenedConversationId() == selected->id ? m_state->wideOpenedUnreadCount() : selected->unreadCount;
  // Another conversation starts a new route stack: what the previous chat opened goes with it.
  endChatPage();
  m_chatRoutes->clearRoute();
  m_chatEmpty->hide();
  // Built on the route stack it is shown on: a page moved under the style sheet would be polished again.
  m_chatRoutes->showRoute(QStringLiteral("chat-") + selected->id,
                          [&] { return buildChatPage(*selected, unread, m_chatRoutes); });
  m_chatRoutes->show();
}

// Opens a conversation in the way of the current layout: in the detail pane, or as a page pushed
// on the route stack. A null pointer, such as from a lookup by an id that has gone, is ignored.
// switchTabOnWide has no effect in the narrow layout.
void HomeScreen::openConversation(std::shared_ptr<Conversation> conversation, bool switchTabOnWide) {
  if (!conversation) return;
  if (m_mode != HomeLayoutMode::narrow) {
    const int unread = m_state->selectConversation(conversation->id, switchTabOnWide);
    m_state->setWideOpened(conversation->id, unread);
    // A page for another conversation goes; the new one starts with the count the row had.
    showWideChat(true);
    if (m_composer) m_composer->setFocus();
    return;
  }
  // One pushed chat at a time: the previous one is closed with its nested pages. This also ends
  // its page before buildChatPage records the new one.
  closePushedChat();
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) {
    qCWarning(lcApp) << "No route stack to push the chat on";
    return;
  }
  // The tab and the unread count are read before the selection, which may change them. The tab is
  // restored when the chat closes, and the page starts with the count as it was.
  m_tabBeforePush = m_state->selectedTabIndex();
  const int unread = conversation->unreadCount;
  m_state->selectConversation(conversation->id, false);
  auto* pushed = new PushedChat;
  pushed->setObjectName(QStringLiteral("homePushedChat"));
  ChatPage* page = buildChatPage(*conversation, unread, pushed);
  pushed->layout()->addWidget(page);
  // The back arrow sits at the start of the chat's own title bar; it pops the chat when it is on top.
  const QPointer<QWidget> guard(pushed);
  const auto back = [guard] {
    Navigator* routes = guard ? nearestNavigator(guard) : nullptr;
    if (routes && routes->currentPage() == guard) routes->pop();
  };
  page->setBackAction(back);
  pushed->onBack = back;
  // Recorded before the push, as pushedChatClosed compares against it to tell this chat from an
  // earlier one.
  m_pushedChat = pushed;
  // The coroutine runs up to its first suspension right away, so the push has begun when the
  // composer gets the focus below.
  runDetached(pushChat(this, navigator, pushed), QStringLiteral("Pushing a chat"));
  if (m_composer) m_composer->setFocus();
}

// Pushes the chat and waits for its end, however it is closed. It is static in effect: the home is
// reached through the guard after the await, as it may have been destroyed while the chat was
// open.
QCoro::Task<void> HomeScreen::pushChat(QPointer<HomeScreen> home, QPointer<Navigator> navigator, QWidget* pushed) {
  AwaitGuard<HomeScreen> guard(home.data());
  if (!navigator) co_return;
  const QVariant closed = co_await navigator->push(pushed);
  Q_UNUSED(closed);
  if (!guard) co_return;
  // Only compared: the page may be on its way out.
  guard->pushedChatClosed(pushed);
}

// Can be reached twice for one chat, from closePushedChat and from the finished push. The first
// call clears the member and the second finds no match, so a newer chat is not ended by a late
// report about an old one.
void HomeScreen::pushedChatClosed(QWidget* pushed) {
  if (!pushed || pushed != m_pushedChat) return;
  // Cleared before the tab is restored, since that can lead to a refresh, which would otherwise
  // try to close the chat again.
  m_pushedChat = nullptr;
  endChatPage();
  if (m_state->selectedTabIndex() != m_tabBeforePush) m_state->setSelectedTabIndex(m_tabBeforePush);
}

void HomeScreen::closePushedChat() {
  if (!m_pushedChat) return;
  // A weak copy, as the pops below can delete the page or clear the member.
  const QPointer<QWidget> pushed = m_pushedChat;
  if (Navigator* navigator = nearestNavigator(pushed)) {
    // The pages the chat opened go first.
    while (pushed && navigator->currentPage() != pushed && navigator->pop()) {
    }
    if (pushed && navigator->currentPage() == pushed) navigator->pop();
  }
  // The clean-up is done here at once and does not wait for the push to report, so a caller can
  // build the next chat right after.
  pushedChatClosed(pushed);
}

// The entry for a tab chosen by the user. The stacks are not switched here; refresh does that from
// the state.
void HomeScreen::selectTab(int index) {
  m_state->setSelectedTabIndex(index);
  // "我的" always lands on the settings.
  if (index == HomeScreenState::kMeTab) returnToWideProfileSettings();
}

// ---- The Me tab ----

MeTabActions HomeScreen::meTabActions() {
  const AwaitGuard guard(this);
  // Makes an action from a member function. The guard keeps it harmless when the home has gone
  // before the action is used.
  const auto opener = [guard](void (HomeScreen::*open)()) {
    return [guard, open] {
      if (guard) (guard.get()->*open)();
    };
  };
  MeTabActions actions;
  actions.openProfileEdit = opener(&HomeScreen::openProfileEdit);
  actions.openSettings = opener(&HomeScreen::openProfileSettings);
  actions.openAccountSecurity = opener(&HomeScreen::openAccountSecurity);
  actions.openDisplaySettings = opener(&HomeScreen::openDisplaySettings);
  actions.openTranslationSettings = opener(&HomeScreen::openTranslationSettings);
  actions.openAbout = opener(&HomeScreen::openAboutTovan);
  const QPointer<HomeScreenState> state(m_state);
  actions.endSession = [state]() -> QCoro::Task<void> {
    // Nothing captured is read after the await, so the closure may go with the tab while the
    // logout is still running.
    if (state) co_await state->logout();
  };
  return actions;
}

void HomeScreen::replaceStandIn(QStackedWidget* stack, int index, QWidget* built) {
  QWidget* standIn = stack->widget(index);
  // Inserting before removing keeps the later positions. In a stack of four, a page inserted at 1
  // moves the placeholder to 2 and makes five; taking the placeholder out by its pointer puts the
  // rest back where they were.
  stack->insertWidget(index, built);
  stack->removeWidget(standIn);
  delete standIn;
}

MeTab* HomeScreen::meTab() {
  ensureMeTab();
  return m_meTab;
}

void HomeScreen::ensureMeTab() {
  if (m_meTab) return;
  // The member is set before the refresh below, which returns early while it is null.
  m_meTab = new MeTab(meTabActions(), m_tabs);
  replaceStandIn(m_tabs, HomeScreenState::kMeTab, m_meTab);
  refreshMeTab();
}

void HomeScreen::refreshMeTab() {
  // The tab may not have been built yet; ensureMeTab calls this again when it is.
  if (!m_meTab) return;
  const HomeContacts& contacts = m_state->projection().contacts();
  const UserProfile& user = m_state->user();
  // The home refreshes at every message; the card changes only with the user.
  if (!m_meTabUser || m_meTabUser->id != user.id || m_meTabUser->name != user.name ||
      m_meTabUser->account != user.account || m_meTabUser->avatarIndex != user.avatarIndex ||
      m_meTabUser->avatarUrl != user.avatarUrl) {
    m_meTab->setUser(user);
    // The copy is what the next refresh compares with. A new field shown on the card has to join
    // the comparison above, or its changes would not reach the tab.
    m_meTabUser = user;
  }
  m_meTab->setCounts(static_cast<int>(contacts.friends().size()), MeTab::countActiveAgents(contacts.ownAgents()));
  m_meTab->setGroupMetrics(m_state->profileGroupMetricsViewModel());
  m_mePane->ensureProfileSettingsPage();
}

// Takes ownership of the page: the navigator gets it, or it is deleted when there is none. The
// name is logged before the deletion.
void HomeScreen::pushPage(QWidget* page) {
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pushPage(page);
    return;
  }
  qCWarning(lcApp) << "No route stack to push" << page->objectName() << "on";
  delete page;
}

// These calls go straight to the Me pane, which the first applyLayout creates with the detail
// stack and which therefore needs no building on demand.
HomeScreen::MeDetail HomeScreen::meDetail() const { return m_mePane->detail(); }
DevDebugSheet* HomeScreen::devDebugPage() const { return m_mePane->devDebugPage(); }
void HomeScreen::openDevDebugPage() { m_mePane->openDevDebugPage(); }
void HomeScreen::closeDevDebugPage() { m_mePane->closeDevDebugPage(); }
void HomeScreen::openProfileSettings() { m_mePane->openProfileSettings(); }
void HomeScreen::openAboutTovan() { m_mePane->openAboutTovan(); }
void HomeScreen::openAccountSecurity() { m_mePane->openAccountSecurity(); }
void HomeScreen::openDisplaySettings() { m_mePane->openDisplaySettings(); }
void HomeScreen::openTranslationSettings() { m_mePane->openTranslationSettings(); }
void HomeScreen::openProfileEdit() { m_mePane->openProfileEdit(); }
void HomeScreen::returnToWideProfileSettings() { m_mePane->returnToProfileSettings(); }

void HomeScreen::openCurrentUserProfile() { pushPage(new CurrentUserProfilePage(m_state->user())); }

// ---- The contacts and space panes ----

QWidget* HomeScreen::contactsDetail() { return contactsPane()->detail(); }
WideDetailPaneNavigator* HomeScreen::contactsRoutes() { return contactsPane()->routes(); }
void HomeScreen::setCreateGroupPageFactory(CreateGroupPageFactory factory) {
  // Asking contactsPane() for the pane would build it right away. Until it exists, the factory is
  // kept in the field instead.
  if (m_contactsPane) {
    m_contactsPane->setCreateGroupPageFactory(std::move(factory));
  } else {
    m_createGroupPageFactory = std::move(factory);
  }
}
// These go through contactsPane() and not the member, so that they also work before the deferred
// build has reached the pane.
void HomeScreen::openFriendContact(const Friend& contact) { contactsPane()->openFriendContact(contact); }
void HomeScreen::openAgentContact(const AgentConfig& agent) { contactsPane()->openAgentContact(agent); }
void HomeScreen::openNotificationCenter() { contactsPane()->openNotificationCenter(); }
void HomeScreen::openAddFriendPage() { contactsPane()->openAddFriendPage(); }
void HomeScreen::openCreateGroupPage() { contactsPane()->openCreateGroupPage(); }
void HomeScreen::returnToWideContacts() { contactsPane()->returnToNotificationCenter(); }

void HomeScreen::ensureSpaceTab() {
  if (m_spaceTab) return;
  m_spaceTab = new SpaceTab(
      m_state, [this] { openAgentSetupPage(); }, m_tabs);
  replaceStandIn(m_tabs, HomeScreenState::kSpaceTab, m_spaceTab);
}

WideDetailPaneNavigator* HomeScreen::spaceRoutes() {
  ensureSpaceDetail();
  return m_spaceRoutes;
}

// Builds a stack of two pages: the space overview at index 0 and the routes opened beside the list
// at index 1. The overview is a second SpaceTab, separate from the one in the tabs.
void HomeScreen::ensureSpaceDetail() {
  if (m_spaceDetail) return;
  m_spaceDetail = new QStackedWidget(m_detail);
  m_spaceDetail->setObjectName(QStringLiteral("homeSpaceDetail"));
  auto* spaceOverview = new HomePageBackground(m_spaceDetail);
  spaceOverview->layout()->addWidget(new SpaceTab(
      m_state, [this] { openAgentSetupPage(); }, spaceOverview));
  m_spaceDetail->addWidget(spaceOverview);
  m_spaceRoutes = new WideDetailPaneNavigator(m_spaceDetail);
  m_spaceDetail->addWidget(m_spaceRoutes);
  replaceStandIn(m_detail, HomeScreenState::kSpaceTab, m_spaceDetail);
}

// An empty key leaves the routes and returns to the overview, and build is not used then.
// Otherwise the routes show the page for that key.
void HomeScreen::showSpaceDetail(const QString& routeKey, const std::function<QWidget*()>& build) {
  ensureSpaceDetail();
  if (routeKey.isEmpty()) {
    m_spaceRoutes->clearRoute();
    // The pointer is dropped together with the cleared route, as the page it named goes with it.
    m_spaceDetailPage = nullptr;
    m_spaceDetail->setCurrentIndex(0);
  } else {
    m_spaceRoutes->showRoute(routeKey, build);
    m_spaceDetailPage = m_spaceRoutes->routePage();
    m_spaceDetail->setCurrentWidget(m_spaceRoutes);
  }
}

void HomeScreen::returnToWideSpaceOverview() {
  showSpaceDetail(QString());
  m_state->setSelectedTabIndex(HomeScreenState::kSpaceTab);
}

void HomeScreen::openAgentSetupPage() {
  // The setup page opens beside the list just when the space tab is selected in a layout with two
  // panes. In the other cases the contacts pane opens it.
  const bool wide = usesWideLayout();
  if (wide && m_state->selectedTabIndex() == HomeScreenState::kSpaceTab) {
    // Beside the space list, back to its overview.
    const QPointer<HomeScreen> self(this);
    showSpaceDetail(QStringLiteral("space-add-agent"), [this, self] {
      // The close callback belongs to a page that stays after this call returns, so it reaches the
      // home through the weak pointer.
      return new AgentSetupPage(AgentSetupSheetServices::forHome(m_state), AgentSourceChoices::kBuiltInSources, [self] {
        if (self) self->returnToWideSpaceOverview();
      });
    });
    return;
  }
  contactsPane()->openAgentSetupPage();
}

}  // namespace tovan
