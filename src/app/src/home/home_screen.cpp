#include "app/src/home/home_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/src/home/conversations_tab.h"
#include "app/src/home/home_search_page.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_config.h"
#include "core/theme/fixed_colors.h"
#include "features/chat/data/store/chat_composer_send_controller.h"
#include "features/chat/presentation/chat_accessory_views.h"
#include "features/chat/presentation/chat_composer.h"
#include "features/chat/presentation/chat_page.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/resizable_wide_split_pane.h"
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
  void setState(int selected, bool unreadConversation) {
    if (selected == m_selected && unreadConversation == m_unread) return;
    m_selected = selected;
    m_unread = unreadConversation;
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
      const QColor tint = i == m_selected ? QColor::fromRgba(fixed_colors::kAccentBlue) : QColor(0xFF8A8A8A);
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
};

namespace {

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

QString draftIdOf(const Conversation& row) {
  const QString remote = row.remoteConversationId ? row.remoteConversationId->trimmed() : QString();
  return remote.isEmpty() ? row.id.trimmed() : remote;
}

}  // namespace

HomeScreen::HomeScreen(HomeScreenInputs inputs, HomeScreenServices services, QWidget* parent)
    : QWidget(parent), m_state(new HomeScreenState(std::move(inputs), std::move(services), this)) {
  setObjectName(QStringLiteral("homeScreen"));
  setFocusPolicy(Qt::StrongFocus);
  m_state->setPageHost(this);

  // Scaffold.
  m_scaffold = new PageBackground;
  m_tabs = new QStackedWidget(m_scaffold);
  m_conversations = new ConversationsTab(m_state, m_tabs);
  m_tabs->addWidget(m_conversations);
  m_tabs->addWidget(buildStandIn(QStringLiteral("homeContactsTab"), QStringLiteral("通讯录"),
                                 QStringLiteral("好友、智能体和通知即将在这里显示。")));
  m_tabs->addWidget(buildStandIn(QStringLiteral("homeSpaceTab"), QStringLiteral("空间"),
                                 QStringLiteral("公开智能体空间即将在这里显示。")));
  auto* me = new QWidget(m_tabs);
  me->setObjectName(QStringLiteral("homeMeColumn"));
  auto* meLayout = new QVBoxLayout(me);
  meLayout->setContentsMargins(32, 48, 32, 48);
  meLayout->setSpacing(12);
  meLayout->addStretch(2);
  m_userName = label(QString(), 26, QFont::DemiBold, me);
  m_userName->setObjectName(QStringLiteral("homeUserName"));
  m_userAccount = label(QString(), 14, QFont::Normal, me);
  m_userAccount->setObjectName(QStringLiteral("homeUserAccount"));
  meLayout->addWidget(m_userName);
  meLayout->addWidget(m_userAccount);
  meLayout->addSpacing(24);
  auto* devDebugEntry = new QPushButton(QStringLiteral("开发调试"), me);
  devDebugEntry->setObjectName(QStringLiteral("homeDevDebugEntry"));
  meLayout->addWidget(devDebugEntry, 0, Qt::AlignHCenter);
  auto* logout = new QPushButton(QStringLiteral("退出登录"), me);
  logout->setObjectName(QStringLiteral("homeLogoutButton"));
  meLayout->addWidget(logout, 0, Qt::AlignHCenter);
  meLayout->addStretch(3);
  m_tabs->addWidget(me);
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
  m_detail->addWidget(m_chatDetail);
  m_detail->addWidget(buildStandIn(QStringLiteral("homeContactsDetail"), QStringLiteral("选择联系人"),
                                   QStringLiteral("从左侧通讯录选择好友或智能体查看资料。")));
  m_detail->addWidget(buildStandIn(QStringLiteral("homeSpaceDetail"), QStringLiteral("空间"),
                                   QStringLiteral("公开智能体空间即将在这里显示。")));
  m_meDetail = new QStackedWidget(m_detail);
  m_meDetail->setObjectName(QStringLiteral("homeMeDetailPane"));
  m_profileSettings = buildStandIn(QStringLiteral("homeProfileSettings"), QStringLiteral("设置"),
                                   QStringLiteral("个人资料与设置即将在这里显示。"));
  m_meDetail->addWidget(m_profileSettings);
  m_detail->addWidget(m_meDetail);

  m_root = new QStackedWidget(this);
  auto* rootLayout = new QVBoxLayout(this);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->addWidget(m_root);

  connect(m_state, &HomeScreenState::changed, this, &HomeScreen::refresh);
  connect(m_state, &HomeScreenState::toastRequested, this,
          [this](const QString& message) { AppToast::showWithContext(this, message); });
  connect(m_state, &HomeScreenState::forwardResultReady, this, [this](const ForwardResultViewData& data) {
    AppToast::showWithContext(this, data.title);
  });
  connect(m_conversations, &ConversationsTab::conversationActivated, this,
          [this](const std::shared_ptr<Conversation>& row) { openConversation(row); });
  connect(m_conversations, &ConversationsTab::addFriendRequested, this, [this] { selectTab(HomeScreenState::kContactsTab); });
  connect(m_conversations, &ConversationsTab::searchRequested, this,
          [this] { pushHomeSearchPage(this, this, HomeSearchScope::conversations); });
  connect(devDebugEntry, &QPushButton::clicked, this, &HomeScreen::openDevDebugPage);
  const QPointer<QPushButton> logoutButton(logout);
  connect(logout, &QPushButton::clicked, this, [this, logoutButton] {
    logoutButton->setEnabled(false);
    runDetached(
        [](QPointer<HomeScreenState> state, QPointer<QPushButton> button) -> QCoro::Task<void> {
          std::exception_ptr failure;
          try {
            if (state) co_await state->logout();
          } catch (...) {
            failure = std::current_exception();
          }
          if (button) button->setEnabled(true);
          if (failure) std::rethrow_exception(failure);
        }(m_state, logoutButton),
        QStringLiteral("Signing out failed"));
  });

  m_state->start();
  applyLayout();
  refresh();
}

HomeScreen::~HomeScreen() {
  // The pages read the state while they go.
  delete m_chatPage;
  m_state->dispose();
}

void HomeScreen::setInputs(HomeScreenInputs inputs) { m_state->setInputs(std::move(inputs)); refresh(); }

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

void HomeScreen::applyLayout() {
  const HomeLayoutMode mode = HomeLayout::modeFor(HomeLayout::isDesktopPlatform(), width());
  if (m_layoutApplied && mode == m_mode) return;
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
  m_pushedChat = nullptr;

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
  // A conversation shown in the old layout moves to the new one.
  if (m_chatPage) {
    delete m_chatPage;
    m_chatShownFor.clear();
  }
  refresh();
}

void HomeScreen::refresh() {
  const int tab = m_state->selectedTabIndex();
  m_tabs->setCurrentIndex(tab);
  m_detail->setCurrentIndex(tab);
  m_navigation->setState(tab, m_state->hasUnreadConversation());
  m_userName->setText(m_state->user().name);
  m_userAccount->setText(m_state->user().account);
  if (m_mode != HomeLayoutMode::narrow) showWideChat();
  if (m_mode == HomeLayoutMode::narrow && m_pushedChat && m_chatPage &&
      !m_state->projection().conversationById(m_chatShownFor)) {
    closePushedChat();
  }
}

ChatPage* HomeScreen::buildChatPage(const Conversation& conversation, int initialUnreadCount, QWidget* parent) {
  auto* page = new ChatPage(m_state, conversation.id, initialUnreadCount, std::nullopt, parent);
  page->setObjectName(QStringLiteral("chat-") + conversation.id);
  auto* composer = new ChatComposer;
  composer->setDraftsViewModel(m_state->chatTextDraftsViewModel());
  composer->setConversation(draftIdOf(conversation), conversation.kind == ConversationKind::group);
  page->setComposer(composer);
  const QString localId = conversation.id;
  const QPointer<ChatPage> guard(page);
  connect(composer, &ChatComposer::submitted, this, [this, localId, guard](const ChatComposerSubmission& submission) {
    if (submission.text.trimmed().isEmpty()) return;
    m_state->sendMessage(localId, submission.text, submission.mentions);
    if (guard) guard->requestScrollToBottom();
  });
  connect(composer, &ChatComposer::fieldTapped, page, [guard] {
    if (guard) guard->requestImmediateScrollToBottom();
  });
  m_chatPage = page;
  m_composer = composer;
  m_chatShownFor = conversation.id;
  return page;
}

void HomeScreen::showWideChat() {
  const auto selected = m_state->selectedConversationOrNull();
  if (!selected) {
    if (m_chatPage) delete m_chatPage;
    m_chatShownFor.clear();
    m_chatEmpty->show();
    return;
  }
  if (m_chatPage && m_chatShownFor == selected->id) return;
  if (m_chatPage) delete m_chatPage;
  const int unread = m_state->wideOpenedConversationId() == selected->id ? m_state->wideOpenedUnreadCount()
                                                                        : selected->unreadCount;
  m_chatEmpty->hide();
  ChatPage* page = buildChatPage(*selected, unread, m_chatDetail);
  m_chatDetail->layout()->addWidget(page);
  page->show();
}

void HomeScreen::openConversation(std::shared_ptr<Conversation> conversation, bool switchTabOnWide) {
  if (!conversation) return;
  if (m_mode != HomeLayoutMode::narrow) {
    const int unread = m_state->selectConversation(conversation->id, switchTabOnWide);
    m_state->setWideOpened(conversation->id, unread);
    // A page for another conversation goes; the new one starts with the count the row had.
    if (m_chatShownFor != conversation->id && m_chatPage) {
      delete m_chatPage;
      m_chatShownFor.clear();
    }
    showWideChat();
    if (m_composer) m_composer->setFocus();
    return;
  }
  closePushedChat();
  m_tabBeforePush = m_state->selectedTabIndex();
  const int unread = conversation->unreadCount;
  m_state->selectConversation(conversation->id, false);
  auto* pushed = new PageBackground;
  pushed->setObjectName(QStringLiteral("homePushedChat"));
  auto* back = new QPushButton(QStringLiteral("返回"), pushed);
  back->setObjectName(QStringLiteral("homePushedChatBack"));
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  pushed->layout()->addWidget(back);
  pushed->layout()->setAlignment(back, Qt::AlignLeft);
  pushed->layout()->addWidget(buildChatPage(*conversation, unread, pushed));
  connect(back, &QPushButton::clicked, this, &HomeScreen::closePushedChat);
  auto* stack = static_cast<QStackedWidget*>(m_narrow.data());
  stack->addWidget(pushed);
  stack->setCurrentWidget(pushed);
  m_pushedChat = pushed;
  if (m_composer) m_composer->setFocus();
}

void HomeScreen::closePushedChat() {
  if (!m_pushedChat) return;
  QWidget* pushed = m_pushedChat;
  m_pushedChat = nullptr;
  if (m_chatPage) delete m_chatPage;
  m_chatShownFor.clear();
  if (auto* stack = qobject_cast<QStackedWidget*>(m_narrow.data())) stack->removeWidget(pushed);
  pushed->deleteLater();
  if (m_state->selectedTabIndex() != m_tabBeforePush) m_state->setSelectedTabIndex(m_tabBeforePush);
}

void HomeScreen::selectTab(int index) {
  m_state->setSelectedTabIndex(index);
  // "我的" always lands on the settings.
  if (index == HomeScreenState::kMeTab) closeDevDebugPage();
}

void HomeScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && m_pushedChat) {
    closePushedChat();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

DevDebugSheet* HomeScreen::devDebugPage() const { return m_devDebug; }

void HomeScreen::openDevDebugPage() {
  if (m_devDebug) {
    m_meDetail->setCurrentWidget(m_devDebugBackground);
    return;
  }
  auto* background = new PageBackground(m_meDetail);
  background->setObjectName(QStringLiteral("homeDevDebugPage"));
  const AwaitGuard self(this);
  m_devDebug = new DevDebugSheet(
      ApiConfig::resolve().baseUrl(), inputs().onLocalDataReset, inputs().onLocalDataResetComplete,
      [self] {
        if (self) self->closeDevDebugPage();
      },
      background);
  background->layout()->addWidget(m_devDebug);
  m_devDebugBackground = background;
  m_meDetail->addWidget(background);
  m_meDetail->setCurrentWidget(background);
}

void HomeScreen::closeDevDebugPage() {
  m_meDetail->setCurrentWidget(m_profileSettings);
  if (!m_devDebugBackground) return;
  m_meDetail->removeWidget(m_devDebugBackground);
  // The back button that got here is still on the stack.
  m_devDebugBackground->deleteLater();
  m_devDebugBackground = nullptr;
  m_devDebug = nullptr;
}

}  // namespace tovan
