#include "app/src/home/home_screen.h"
#include "app/src/home/home_profile_edit_route.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

#include "app/display_shell.h"
#include "app/src/home/add_friend_page.h"
#include "app/src/home/contacts_tab.h"
#include "app/src/home/conversations_tab.h"
#include "app/src/home/home_search_page.h"
#include "app/src/overlays/agent_setup_sheet.h"
#include "app/src/space/space_tab.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "core/network/api_config.h"
#include "core/theme/fixed_colors.h"
#include "features/about/data/about_repository.h"
#include "features/about/data/app_package_info_service.h"
#include "features/about/presentation/pages/about_tovan_page.h"
#include "features/agents/domain/agent_source_choices.h"
#include "features/auth/presentation/account_security_pages.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_send_controller.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/groups/group_member_picker_pages.h"
#include "features/chat/presentation/groups/group_mention_picker_sheet.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "features/display_settings/presentation/display_settings_pages.h"
#include "features/home/presentation/current_user_profile_page.h"
#include "features/home/presentation/me_tab.h"
#include "features/home/presentation/profile_settings_page.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/pane_tab_order.h"
#include "shared/widgets/resizable_wide_split_pane.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// The bottom navigation: four destinations, a dot on "会话" for unread conversations.
class HomeBottomNavigation : public QWidget {
 public:
  static constexpr int kHeight = 60;

  explicit HomeBottomNavigation(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("homeBottomNavigation"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    followAppearance(this, [this] { update(); });
  }
  std::function<void(int)> onSelected;
  void setState(int selected, bool unreadConversation, bool unreadNotice = false) {
    if (selected == m_selected && unreadConversation == m_unread && unreadNotice == m_unreadNotice) return;
    m_selected = selected;
    m_unread = unreadConversation;
    m_unreadNotice = unreadNotice;
    update();
  }
  int selected() const { return m_selected; }
  QRect destinationRect(int index) const {
    const int width = this->width() / 4;
    return QRect(index * width, 0, index == 3 ? this->width() - 3 * width : width, height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    static const QStringList labels{QStringLiteral("会话"), QStringLiteral("通讯录"), QStringLiteral("空间"),
                                    QStringLiteral("我的")};
    static const QStringList assets{QStringLiteral("assets/images/bottom_nav/conversation.svg"),
                                    QStringLiteral("assets/images/bottom_nav/contacts.svg"),
                                    QStringLiteral("assets/images/bottom_nav/space.svg"),
                                    QStringLiteral("assets/images/bottom_nav/profile.svg")};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QColor background = colors.panel;
    background.setAlphaF(0.98);
    painter.fillRect(rect(), background);
    painter.fillRect(QRect(0, 0, width(), 1), colors.border);
    painter.setFont(kitFont(11));
    for (int i = 0; i < 4; ++i) {
      const QRect box = destinationRect(i);
      const QColor tint = i == m_selected ? QColor::fromRgba(fixed_colors::kAccentBlue)
                                          : QColor::fromRgba(fixed_colors::kNavigationUnselected);
      const QRectF icon(box.center().x() - 12, box.top() + 8, 24, 24);
      paintIconGlyph(painter, icon, IconGlyph{assets.at(i)}, tint);
      painter.setPen(tint);
      painter.drawText(QRect(box.left(), box.top() + 34, box.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                       labels.at(i));
      if (i == 0 && m_unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(fixed_colors::kAccentBlue));
        painter.drawEllipse(QRectF(icon.right() - 2, icon.top() - 2, 8, 8));
      }
      if (i == 1 && m_unreadNotice) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.danger);
        painter.drawEllipse(QRectF(icon.right() - 2, icon.top() - 2, 8, 8));
      }
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    for (int i = 0; i < 4; ++i) {
      if (destinationRect(i).contains(event->position().toPoint()) && onSelected) onSelected(i);
    }
  }

 private:
  int m_selected = 0;
  bool m_unread = false;
  bool m_unreadNotice = false;
};

namespace {

QCoro::Task<void> finishedTask() { co_return; }

// A page on the page background.
class PageBackground : public QWidget {
 public:
  explicit PageBackground(QWidget* parent = nullptr) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    followAppearance(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
  }
};

// The narrow layout's chat, pushed on the window's route stack; Escape that nothing inside took goes back.
class PushedChat : public PageBackground {
 public:
  using PageBackground::PageBackground;
  std::function<void()> onBack;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && onBack) {
      onBack();
      event->accept();
      return;
    }
    PageBackground::keyPressEvent(event);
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

QLabel* label(const QString& text, double px, QFont::Weight weight, QWidget* parent) {
  auto* view = new QLabel(text, parent);
  view->setFont(kitFont(px, weight));
  view->setAlignment(Qt::AlignCenter);
  view->setWordWrap(true);
  return view;
}

// The chat store and the drafts write their last state before the clear, never after it.
QCoro::Task<void> resetAfterStoppingTheSession(QPointer<HomeScreenState> state,
                                               std::function<QCoro::Task<void>()> reset) {
  if (state) co_await state->stopSessionForLocalDataReset();
  if (reset) co_await reset();
}

}  // namespace

HomeScreen::HomeScreen(HomeScreenInputs inputs, HomeScreenServices services, QWidget* parent)
    : QWidget(parent), m_state(new HomeScreenState(std::move(inputs), std::move(services), this)) {
  setObjectName(QStringLiteral("homeScreen"));
  setFocusPolicy(Qt::StrongFocus);
  if (parent) parent->installEventFilter(this);
  m_state->setPageHost(this);
  // "创建群聊": the picker over the user's friends and agents; creating runs in the home's state.
  m_createGroupPage = [this](std::function<void()> done) -> QWidget* {
    const QPointer<HomeScreenState> state(m_state);
    return CreateGroupPage::forContacts(
        m_state->groupContacts(),
        [state](QStringList ids) { return state ? state->createGroup(std::move(ids)) : finishedTask(); },
        std::move(done));
  };

  // Scaffold.
  m_scaffold = new PageBackground;
  m_tabs = new QStackedWidget(m_scaffold);
  m_conversations = new ConversationsTab(m_state, m_tabs);
  m_tabs->addWidget(m_conversations);
  buildContactsTab();
  m_tabs->addWidget(new SpaceTab(
      m_state, [this] { openAgentSetupPage(); }, m_tabs));
  m_meTab = new MeTab(meTabActions(), m_tabs);
  m_tabs->addWidget(m_meTab);
  m_navigation = new HomeBottomNavigation(m_scaffold);
  m_navigation->onSelected = [this](int index) { selectTab(index); };
  m_scaffold->layout()->addWidget(m_tabs);
  m_scaffold->layout()->addWidget(m_navigation);

  // Detail pane by tab.
  m_detail = new QStackedWidget;
  m_detail->setObjectName(QStringLiteral("wideDetailPane"));
  m_chatDetail = new PageBackground(m_detail);
  m_chatDetail->setObjectName(QStringLiteral("wideChatDetail"));
  m_chatEmpty = new ChatEmptyState(glyphs::chatBubble(), QStringLiteral("暂无会话"),
                                   QStringLiteral("添加好友或打开群聊后，会在这里显示聊天内容。"), m_chatDetail);
  m_chatEmpty->setObjectName(QStringLiteral("wideChatEmptyState"));
  m_chatDetail->layout()->addWidget(m_chatEmpty);
  m_chatRoutes = new WideDetailPaneNavigator(m_chatDetail);
  m_chatRoutes->hide();
  m_chatDetail->layout()->addWidget(m_chatRoutes);
  m_detail->addWidget(m_chatDetail);
  m_contactsDetail = new QStackedWidget(m_detail);
  m_contactsDetail->setObjectName(QStringLiteral("homeContactsDetailPane"));
  m_contactsDetail->addWidget(buildWideNotificationCenter());
  m_contactsRoutes = new WideDetailPaneNavigator(m_contactsDetail);
  m_contactsDetail->addWidget(m_contactsRoutes);
  m_detail->addWidget(m_contactsDetail);
  m_spaceDetail = new QStackedWidget(m_detail);
  m_spaceDetail->setObjectName(QStringLiteral("homeSpaceDetail"));
  auto* spaceOverview = new PageBackground(m_spaceDetail);
  spaceOverview->layout()->addWidget(new SpaceTab(
      m_state, [this] { openAgentSetupPage(); }, spaceOverview));
  m_spaceDetail->addWidget(spaceOverview);
  m_spaceRoutes = new WideDetailPaneNavigator(m_spaceDetail);
  m_spaceDetail->addWidget(m_spaceRoutes);
  m_detail->addWidget(m_spaceDetail);
  m_meDetail = new QStackedWidget(m_detail);
  m_meDetail->setObjectName(QStringLiteral("homeMeDetailPane"));
  ensureProfileSettingsPage();
  m_detail->addWidget(m_meDetail);

  m_root = new QStackedWidget(this);
  auto* rootLayout = new QVBoxLayout(this);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->addWidget(m_root);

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
    selectTab(HomeScreenState::kMeTab);
    openDevDebugPage();
  });

  m_state->start();
  applyLayout();
  refresh();
}

HomeScreen::~HomeScreen() {
  // The pages read the state while they go. The pushed chat lives on the window's route stack, outside the home.
  delete m_chatPage;
  if (const QPointer<QWidget> pushed = std::exchange(m_pushedChat, nullptr)) {
    if (Navigator* navigator = nearestNavigator(pushed)) {
      while (pushed && navigator->indexOf(pushed) >= 0 && navigator->pop()) {
      }
    }
    delete pushed;
  }
  m_state->dispose();
}

void HomeScreen::setInputs(HomeScreenInputs inputs) {
  m_state->setInputs(std::move(inputs));
  refresh();
}

QWidget* HomeScreen::buildStandIn(const QString& key, const QString& title, const QString& body) {
  auto* page = new PageBackground;
  page->setObjectName(key);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addStretch(2);
  layout->addWidget(label(title, 18, QFont::DemiBold, page));
  layout->addSpacing(8);
  layout->addWidget(label(body, 14, QFont::Normal, page));
  layout->addStretch(3);
  return page;
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

// A page pushed over the home hides it, and a hidden page of the route stack is not resized: the home follows its
// parent's size then, so that growing the window out of the narrow layout still closes the pushed chat.
bool HomeScreen::event(QEvent* event) {
  if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
  if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
  return QWidget::event(event);
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isVisible()) applyLayout();
  return QWidget::eventFilter(watched, event);
}

bool HomeScreen::focusNextPrevChild(bool next) {
  if (m_mode != HomeLayoutMode::narrow) {
    if (QWidget* target = paneTabStopFrom({m_scaffold, m_detail}, this, QApplication::focusWidget(), next)) {
      target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void HomeScreen::applyLayout() {
  const int layoutWidth = isVisible() || !parentWidget() ? width() : parentWidget()->width();
  const HomeLayoutMode mode = HomeLayout::modeFor(HomeLayout::isDesktopPlatform(), layoutWidth);
  if (m_layoutApplied && mode == m_mode) return;
  // The pushed chat belongs to the narrow layout and the chat pane to the others; between the wide and the
  // balanced layout the pane moves with what it shows.
  if (m_layoutApplied && m_mode == HomeLayoutMode::narrow && m_pushedChat) {
    // The chat stays in view, beside the conversation list.
    m_tabBeforePush = HomeScreenState::kConversationsTab;
    closePushedChat();
  }
  if (mode == HomeLayoutMode::narrow) {
    endChatPage();
    m_chatRoutes->clearRoute();
  }
  m_layoutApplied = true;
  m_mode = mode;
  // Take the two sides out of the old container.
  m_scaffold->setParent(this);
  m_detail->setParent(this);
  m_scaffold->hide();
  m_detail->hide();
  for (QWidget* old : {static_cast<QWidget*>(m_split.data()), m_balanced.data(), m_narrow.data()}) {
    if (!old) continue;
    m_root->removeWidget(old);
    old->deleteLater();
  }

  QWidget* container = nullptr;
  switch (mode) {
    case HomeLayoutMode::wide: {
      m_split = new ResizableWideSplitPane(m_scaffold, m_detail);
      m_split->setKeys(QStringLiteral("wideChatLeftPane"), QStringLiteral("wideChatRightPane"),
                       QStringLiteral("wideChatSplitHandle"));
      m_split->setMinLeftWidth(HomeLayout::kMinLeftWidth);
      m_split->setMinRightWidth(HomeLayout::kMinRightWidth);
      m_split->setDividerColor(V4ThemeColors::of(this).border);
      m_split->setLeftWidth(m_leftWidth);
      connect(m_split, &ResizableWideSplitPane::leftWidthChanged, this, [this](double width) {
        m_leftWidth = width;
        if (m_split) m_split->setLeftWidth(width);
      });
      container = m_split;
      break;
    }
    case HomeLayoutMode::balanced: {
      m_balanced = new QWidget;
      auto* row = new QHBoxLayout(m_balanced);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(0);
      m_scaffold->setObjectName(QStringLiteral("wideChatLeftPane"));
      row->addWidget(m_scaffold, 1);
      row->addWidget(new Divider(m_balanced));
      row->addWidget(m_detail, 1);
      container = m_balanced;
      break;
    }
    case HomeLayoutMode::narrow: {
      auto* stack = new QStackedWidget;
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
  m_scaffold->show();
  if (mode != HomeLayoutMode::narrow) m_detail->show();
  m_conversations->setWideLayout(mode != HomeLayoutMode::narrow);
  refresh();
}

void HomeScreen::refresh() {
  const int tab = m_state->selectedTabIndex();
  m_tabs->setCurrentIndex(tab);
  m_detail->setCurrentIndex(tab);
  m_navigation->setState(tab, m_state->hasUnreadConversation(), m_state->hasUnreadNotice());
  refreshMeTab();
  if (m_mode != HomeLayoutMode::narrow) showWideChat();
  if (m_mode == HomeLayoutMode::narrow && m_pushedChat && m_chatPage &&
      !m_state->projection().conversationById(m_chatShownFor)) {
    closePushedChat();
  }
}

ChatPage* HomeScreen::buildChatPage(const Conversation& conversation, int initialUnreadCount, QWidget* parent) {
  auto* page = new ChatPage(&m_state->chatScreen(), conversation.id, initialUnreadCount, std::nullopt, parent);
  page->setObjectName(QStringLiteral("chat-") + conversation.id);
  // The page's screen state binds the composer to the conversation's draft and sends what it submits.
  auto* composer = new ChatComposer;
  page->setComposer(composer);
  const QPointer<ChatPage> guard(page);
  connect(composer, &ChatComposer::fieldTapped, page, [guard] {
    if (guard) guard->requestImmediateScrollToBottom();
  });
  if (conversation.kind == ConversationKind::group) {
    // "@" opens the group's member picker, read afresh each time.
    const QPointer<HomeScreenState> state(m_state);
    const QString remoteId = conversation.remoteConversationId.value_or(QString()).trimmed();
    bindGroupMentionPicker(composer, [state, remoteId] {
      GroupMentionPickerInputs inputs;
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

void HomeScreen::endChatPage() {
  if (m_chatPage) m_chatPage->dispose();
  m_chatPage = nullptr;
  m_composer = nullptr;
  m_chatShownFor.clear();
}

void HomeScreen::showWideChat() {
  const auto selected = m_state->selectedConversationOrNull();
  if (!selected) {
    if (m_chatRoutes->depth() > 0) {
      endChatPage();
      m_chatRoutes->clearRoute();
    }
    m_chatRoutes->hide();
    m_chatEmpty->show();
    return;
  }
  if (m_chatPage && m_chatShownFor == selected->id) return;
  const int unread =
      m_state->wideOpenedConversationId() == selected->id ? m_state->wideOpenedUnreadCount() : selected->unreadCount;
  // Another conversation starts a new route stack: what the previous chat opened goes with it.
  endChatPage();
  m_chatRoutes->clearRoute();
  m_chatEmpty->hide();
  m_chatRoutes->showRoute(QStringLiteral("chat-") + selected->id,
                          [&] { return buildChatPage(*selected, unread, nullptr); });
  m_chatRoutes->show();
}

void HomeScreen::openConversation(std::shared_ptr<Conversation> conversation, bool switchTabOnWide) {
  if (!conversation) return;
  if (m_mode != HomeLayoutMode::narrow) {
    const int unread = m_state->selectConversation(conversation->id, switchTabOnWide);
    m_state->setWideOpened(conversation->id, unread);
    // A page for another conversation goes; the new one starts with the count the row had.
    showWideChat();
    if (m_composer) m_composer->setFocus();
    return;
  }
  closePushedChat();
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) {
    qCWarning(lcApp) << "No route stack to push the chat on";
    return;
  }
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
  m_pushedChat = pushed;
  runDetached(pushChat(this, navigator, pushed), QStringLiteral("Pushing a chat"));
  if (m_composer) m_composer->setFocus();
}

QCoro::Task<void> HomeScreen::pushChat(QPointer<HomeScreen> home, QPointer<Navigator> navigator, QWidget* pushed) {
  AwaitGuard<HomeScreen> guard(home.data());
  if (!navigator) co_return;
  const QVariant closed = co_await navigator->push(pushed);
  Q_UNUSED(closed);
  if (!guard) co_return;
  // Only compared: the page may be on its way out.
  guard->pushedChatClosed(pushed);
}

void HomeScreen::pushedChatClosed(QWidget* pushed) {
  if (!pushed || pushed != m_pushedChat) return;
  m_pushedChat = nullptr;
  endChatPage();
  if (m_state->selectedTabIndex() != m_tabBeforePush) m_state->setSelectedTabIndex(m_tabBeforePush);
}

void HomeScreen::closePushedChat() {
  if (!m_pushedChat) return;
  const QPointer<QWidget> pushed = m_pushedChat;
  if (Navigator* navigator = nearestNavigator(pushed)) {
    // The pages the chat opened go first.
    while (pushed && navigator->currentPage() != pushed && navigator->pop()) {
    }
    if (pushed && navigator->currentPage() == pushed) navigator->pop();
  }
  pushedChatClosed(pushed);
}

void HomeScreen::selectTab(int index) {
  m_state->setSelectedTabIndex(index);
  // "我的" always lands on the settings.
  if (index == HomeScreenState::kMeTab) returnToWideProfileSettings();
}

DevDebugSheet* HomeScreen::devDebugPage() const { return m_devDebug; }

void HomeScreen::openDevDebugPage() {
  if (m_devDebug) {
    m_meDetail->setCurrentWidget(m_devDebugBackground);
    return;
  }
  auto* background = new PageBackground(m_meDetail);
  background->setObjectName(QStringLiteral("homeDevDebugPage"));
  const AwaitGuard guard(this);
  const QPointer<HomeScreenState> state(m_state);
  const std::function<QCoro::Task<void>()> reset = inputs().onLocalDataReset;
  m_devDebug = new DevDebugSheet(
      ApiConfig::resolve().baseUrl(), [state, reset] { return resetAfterStoppingTheSession(state, reset); },
      inputs().onLocalDataResetComplete,
      [guard] {
        if (guard) guard->closeDevDebugPage();
      },
      background);
  background->layout()->addWidget(m_devDebug);
  m_devDebugBackground = background;
  m_meDetail->addWidget(background);
  m_meDetail->setCurrentWidget(background);
}

void HomeScreen::closeDevDebugPage() {
  if (m_profileSettings) m_meDetail->setCurrentWidget(m_profileSettings);
  if (!m_devDebugBackground) return;
  m_meDetail->removeWidget(m_devDebugBackground);
  // The back button that got here is still on the stack.
  m_devDebugBackground->deleteLater();
  m_devDebugBackground = nullptr;
  m_devDebug = nullptr;
}

// ---- The Me tab ----

MeTabActions HomeScreen::meTabActions() {
  const AwaitGuard guard(this);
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
    if (state) co_await state->logout();
  };
  return actions;
}

void HomeScreen::refreshMeTab() {
  const HomeContacts& contacts = m_state->projection().contacts();
  const UserProfile& user = m_state->user();
  // The home refreshes at every message; the card changes only with the user.
  if (!m_meTabUser || m_meTabUser->id != user.id || m_meTabUser->name != user.name ||
      m_meTabUser->account != user.account || m_meTabUser->avatarIndex != user.avatarIndex ||
      m_meTabUser->avatarUrl != user.avatarUrl) {
    m_meTab->setUser(user);
    m_meTabUser = user;
  }
  m_meTab->setCounts(static_cast<int>(contacts.friends().size()), MeTab::countActiveAgents(contacts.ownAgents()));
  m_meTab->setGroupMetrics(m_state->profileGroupMetricsViewModel());
  ensureProfileSettingsPage();
}

void HomeScreen::ensureProfileSettingsPage() {
  DisplayPreferencesController* controller = inputs().displayPreferencesController;
  if (m_profileSettings && m_settingsController == controller) return;
  const bool shown = !m_profileSettings || m_meDetail->currentWidget() == m_profileSettings;
  delete m_profileSettings;
  m_settingsController = controller;
  m_profileSettings = new ProfileSettingsPage(meTabActions(), controller, /*pushed=*/false, m_meDetail);
  m_meDetail->insertWidget(0, m_profileSettings);
  if (shown) m_meDetail->setCurrentWidget(m_profileSettings);
}

void HomeScreen::showMeDetail(MeDetail kind, QWidget* page) {
  closeDevDebugPage();
  if (m_meDetailPage) {
    m_meDetail->removeWidget(m_meDetailPage);
    m_meDetailPage->deleteLater();
  }
  m_meDetailKind = kind;
  m_meDetailPage = page;
  if (page) {
    m_meDetail->addWidget(page);
    m_meDetail->setCurrentWidget(page);
  } else if (m_profileSettings) {
    m_meDetail->setCurrentWidget(m_profileSettings);
  }
  if (m_state->selectedTabIndex() != HomeScreenState::kMeTab) m_state->setSelectedTabIndex(HomeScreenState::kMeTab);
}

void HomeScreen::returnToWideProfileSettings() { showMeDetail(MeDetail::settings, nullptr); }

void HomeScreen::pushPage(QWidget* page) {
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pushPage(page);
    return;
  }
  qCWarning(lcApp) << "No route stack to push" << page->objectName() << "on";
  delete page;
}

QWidget* HomeScreen::buildPageStandIn(const QString& key, const QString& title, const QString& body,
                                      std::function<void()> wideBack) {
  auto* page = new PageBackground;
  page->setObjectName(key);
  auto* header = new V4Header(title, page);
  header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(key + QStringLiteral("Back"));
  const QPointer<QWidget> guard(page);
  back->setOnPressed([guard, wideBack = std::move(wideBack)] {
    if (wideBack) {
      wideBack();
      return;
    }
    if (Navigator* navigator = guard ? nearestNavigator(guard) : nullptr) navigator->pop();
  });
  header->setLeading(back);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(header);
  layout->addStretch(2);
  auto* note = label(body, 14, QFont::Normal, page);
  note->setContentsMargins(32, 0, 32, 0);
  layout->addWidget(note);
  layout->addStretch(3);
  return page;
}

QWidget* HomeScreen::buildMeStandIn(const QString& key, const QString& title, const QString& body, bool pushed) {
  const QPointer<HomeScreen> self(this);
  std::function<void()> back;
  if (!pushed) {
    back = [self] {
      if (self) self->returnToWideProfileSettings();
    };
  }
  return buildPageStandIn(key, title, body, std::move(back));
}

void HomeScreen::openProfileSettings() {
  if (usesWideLayout()) {
    returnToWideProfileSettings();
    return;
  }
  pushPage(new ProfileSettingsPage(meTabActions(), inputs().displayPreferencesController, /*pushed=*/true));
}

void HomeScreen::openAboutTovan() {
  const auto repository = std::make_shared<AboutRepository>(std::make_shared<PlatformAppPackageInfoService>());
  if (!usesWideLayout()) {
    pushPage(new AboutTovanPage(repository));
    return;
  }
  const QPointer<HomeScreen> self(this);
  showMeDetail(MeDetail::about, new AboutTovanPage(repository, [self] {
                 if (self) self->returnToWideProfileSettings();
               }));
}

void HomeScreen::openAccountSecurity() {
  const bool wide = usesWideLayout();
  const QPointer<HomeScreen> self(this);
  const QPointer<HomeScreenState> state(m_state);
  std::function<void()> back;
  if (wide) {
    back = [self] {
      if (self) self->returnToWideProfileSettings();
    };
  }
  auto* page = new AccountSecurityPage(
      m_state->resolveAuthRepository(),
      [state] {
        if (state) state->markPasswordSet();
      },
      [state](AuthUser user) {
        if (state) state->applyRemoteAuthUser(user);
      },
      std::move(back), inputs().onAccountCancellationCompleted);
  if (!wide) {
    pushPage(page);
    return;
  }
  // Beside the settings list the page keeps its own route stack, so its sub-pages stay in the pane.
  auto* pane = new WideDetailPaneNavigator();
  pane->showRoute(QStringLiteral("me-account-security"), [page] { return page; });
  showMeDetail(MeDetail::accountSecurity, pane);
}

DisplaySettingsPageOptions HomeScreen::settingsPageOptions(bool wide) {
  DisplaySettingsPageOptions options;
  const QPointer<HomeScreen> self(this);
  // The percentage the display page shows starts from the platform scale the shell applies.
  options.platformTextScale = [self] { return DisplayShell::platformTextScaleFor(self); };
  if (wide) {
    // Beside the settings list, back returns to the list; pushed, back pops the page.
    options.onBack = [self] {
      if (self) self->returnToWideProfileSettings();
    };
  }
  return options;
}

void HomeScreen::presentMeDetail(MeDetail kind, QWidget* page, bool wide) {
  if (wide) {
    showMeDetail(kind, page);
  } else {
    pushPage(page);
  }
}

void HomeScreen::openDisplaySettings() {
  if (!inputs().displayPreferencesController) {
    AppToast::showWithContext(this, QStringLiteral("显示设置还在初始化，请稍后重试"));
    return;
  }
  const bool wide = usesWideLayout();
  QWidget* page = new DisplayFontSettingsPage(inputs().displayPreferencesController, settingsPageOptions(wide));
  presentMeDetail(MeDetail::displaySettings, page, wide);
}

void HomeScreen::openTranslationSettings() {
  if (!inputs().displayPreferencesController) {
    AppToast::showWithContext(this, QStringLiteral("翻译设置还在初始化，请稍后重试"));
    return;
  }
  const bool wide = usesWideLayout();
  QWidget* page = new TranslationSettingsPage(inputs().displayPreferencesController, settingsPageOptions(wide));
  presentMeDetail(MeDetail::translationSettings, page, wide);
}

void HomeScreen::openProfileEdit() {
  const bool wide = usesWideLayout();
  std::function<void()> back;
  if (wide) {
    const QPointer<HomeScreen> self(this);
    back = [self] {
      if (self) self->returnToWideProfileSettings();
    };
  }
  QWidget* page = buildHomeProfileEditPage(m_state, std::move(back));
  if (!wide) {
    pushPage(page);
    return;
  }
  // The wide pane has a route stack of its own for the nickname page, the viewer and the crop page.
  auto* routes = new WideDetailPaneNavigator;
  routes->showRoute(QStringLiteral("me-profile-edit"), [page] { return page; });
  showMeDetail(MeDetail::profileEdit, routes);
}

void HomeScreen::openCurrentUserProfile() { pushPage(new CurrentUserProfilePage(m_state->user())); }

// ---- The add menu ----

void HomeScreen::showContactsDetail(const QString& routeKey, const std::function<QWidget*()>& build) {
  if (routeKey.isEmpty()) {
    m_contactsRoutes->clearRoute();
    m_contactsDetailPage = nullptr;
    m_contactsDetail->setCurrentIndex(0);
    if (m_contacts) m_contacts->setSelectedKey(QStringLiteral("notifications"));
  } else {
    m_contactsRoutes->showRoute(routeKey, build);
    m_contactsDetailPage = m_contactsRoutes->routePage();
    m_contactsDetail->setCurrentWidget(m_contactsRoutes);
  }
  if (m_state->selectedTabIndex() != HomeScreenState::kContactsTab) {
    m_state->setSelectedTabIndex(HomeScreenState::kContactsTab);
  }
}

void HomeScreen::returnToWideContacts() { showContactsDetail(QString()); }

void HomeScreen::showSpaceDetail(const QString& routeKey, const std::function<QWidget*()>& build) {
  if (routeKey.isEmpty()) {
    m_spaceRoutes->clearRoute();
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

std::function<void()> HomeScreen::backToWideContacts(bool wide) {
  if (!wide) return {};
  const QPointer<HomeScreen> self(this);
  return [self] {
    if (self) self->returnToWideContacts();
  };
}

void HomeScreen::presentContactsDetail(const QString& routeKey, const std::function<QWidget*()>& build, bool wide) {
  if (wide) {
    showContactsDetail(routeKey, build);
  } else if (QWidget* page = build()) {
    pushPage(page);
  }
}

void HomeScreen::openAddFriendPage() {
  const bool wide = usesWideLayout();
  presentContactsDetail(
      QStringLiteral("contact-add-friend"),
      [this, wide] { return new AddFriendPage(m_state, backToWideContacts(wide)); }, wide);
}

void HomeScreen::openAgentSetupPage() {
  const bool wide = usesWideLayout();
  if (wide && m_state->selectedTabIndex() == HomeScreenState::kSpaceTab) {
    // Beside the space list, back to its overview.
    const QPointer<HomeScreen> self(this);
    showSpaceDetail(QStringLiteral("space-add-agent"), [this, self] {
      return new AgentSetupPage(AgentSetupSheetServices::forHome(m_state), AgentSourceChoices::kBuiltInSources, [self] {
        if (self) self->returnToWideSpaceOverview();
      });
    });
    return;
  }
  presentContactsDetail(
      QStringLiteral("contact-add-agent"),
      [this, wide] {
        return new AgentSetupPage(AgentSetupSheetServices::forHome(m_state), AgentSourceChoices::kBuiltInSources,
                                  backToWideContacts(wide));
      },
      wide);
}

void HomeScreen::openCreateGroupPage() {
  const QPointer<HomeScreen> self(this);
  const bool wide = usesWideLayout();
  presentContactsDetail(
      QStringLiteral("contact-create-group"),
      [this, self, wide]() -> QWidget* {
        std::function<void()> done = backToWideContacts(wide);
        if (!m_createGroupPage) {
          return buildPageStandIn(QStringLiteral("homeCreateGroupStandIn"), QStringLiteral("创建群聊"),
                                  QStringLiteral("选择好友和智能体创建群聊即将在这里提供。"), std::move(done));
        }
        if (!done) {
          // The pushed page closes itself through its route stack.
          done = [self] {
            if (Navigator* navigator = self ? nearestNavigator(self) : nullptr) navigator->pop();
          };
        }
        return m_createGroupPage(std::move(done));
      },
      wide);
}

}  // namespace tovan
