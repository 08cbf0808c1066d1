#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include "features/display_settings/presentation/display_settings_pages.h"

#include "app/src/home/home_layout.h"
#include "app/src/home/home_screen_inputs.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/wide_detail_pane_navigator.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "features/home/presentation/me_tab_actions.h"
#include "shared/widgets/resizable_wide_split_pane.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tovan {

class ContactsTab;
class ConversationsTab;
class ServerStateErrorBanner;
class HomeBottomNavigation;
class HomeContactsPane;
class HomeMePane;
class MeTab;

// The signed-in home on screen. The tabs ("会话", "通讯录", "空间", "我的") sit above a bottom navigation; on the
// wide layout (every desktop) they are the left side of a split pane whose right side shows the current tab's
// detail, the open conversation for "会话"; what a detail opens is pushed on that detail's own route stack, beside
// the list. The balanced layout shows both sides as equal halves; the narrow one shows the tabs alone and pushes
// the conversation on the window's route stack (Escape or the back button returns to the tab that opened it).
// TOVAN_HOME_PLATFORM=mobile lays the home out as on a non-desktop platform (see HomeLayout).
class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  // deferred: the widgets are built, but nothing of the home starts (no store, no request, no account shown) until
  // start() hands it its account.
  enum class Start { now, deferred };
  explicit HomeScreen(HomeScreenInputs inputs, HomeScreenServices services = {}, QWidget* parent = nullptr,
                      Start start = Start::now);
  ~HomeScreen() override;

  // Starts a home built deferred with the account's inputs; once.
  void start(HomeScreenInputs inputs);
  bool isStarted() const { return m_started; }

  HomeScreenState* state() const { return m_state; }
  const HomeScreenInputs& inputs() const { return m_state->inputs(); }
  // The root rebuilt the home with new inputs.
  void setInputs(HomeScreenInputs inputs);

  HomeLayoutMode layoutMode() const { return m_mode; }
  ConversationsTab* conversationsTab() const { return m_conversations; }
  // The tabs and panes the first frame does not show are built after it, or on first need.
  ContactsTab* contactsTab();
  ServerStateErrorBanner* serverStateBanner() const { return m_serverStateBanner; }
  // The contacts tab's openers: on the wide layout they fill the contacts pane (and mark the row), on the narrow
  // one they push the page.
  void openFriendContact(const Friend& contact);
  void openAgentContact(const AgentConfig& agent);
  void openNotificationCenter();
  ResizableWideSplitPane* splitPane() const { return m_split; }
  // The chat page shown (wide detail or pushed on the narrow layout), null when none.
  ChatPage* chatPage() const { return m_chatPage; }
  ChatComposer* composer() const { return m_composer; }
  QWidget* forwardResultSheet() const { return m_forwardResultSheet; }

  // Opens a conversation: selects it in the wide chat pane, or pushes its chat page on the narrow layout. Its
  // unread count is reset at once and handed to the page.
  void openConversation(std::shared_ptr<Conversation> conversation, bool switchTabOnWide = false);
  // The narrow layout's pushed chat page is closed with what was pushed over it (back to the tab that opened it).
  void closePushedChat();
  // The wide chat pane's route stack: the chat page first, what it opens over it.
  WideDetailPaneNavigator* chatRoutes() const { return m_chatRoutes; }
  void selectTab(int index);

  // What the Me detail pane shows on the wide layout.
  enum class MeDetail { settings, accountSecurity, displaySettings, translationSettings, profileEdit, about };
  // Built when the Me tab is first selected or asked for.
  MeTab* meTab();
  MeDetail meDetail() const;
  // The Me tab's openers: on the wide layout they select the Me pane's entry, on the narrow one they push a page.
  void openProfileSettings();
  void openAboutTovan();
  void openAccountSecurity();
  void openDisplaySettings();
  void openTranslationSettings();
  void openProfileEdit();
  // The back of every page in the wide Me pane.
  void returnToWideProfileSettings();
  // The add menu's openers: on the wide layout they fill the contacts pane, on the narrow one they push a page.
  // openAgentSetupPage is also the contacts tab's way to "添加智能体".
  void openAddFriendPage();
  void openAgentSetupPage();
  void openCreateGroupPage();
  void returnToWideContacts();
  // The wide space pane: the add-agent page beside the list, and back to the list ("空间" overview).
  void returnToWideSpaceOverview();
  QWidget* spaceDetail() const { return m_spaceDetailPage; }
  WideDetailPaneNavigator* spaceRoutes();
  // Builds the create-group page; `done` closes it (back to the contacts pane, or pops the pushed page). Without
  // a factory a stand-in page is shown.
  using CreateGroupPageFactory = std::function<QWidget*(std::function<void()> done)>;
  void setCreateGroupPageFactory(CreateGroupPageFactory factory);
  QWidget* contactsDetail();
  WideDetailPaneNavigator* contactsRoutes();

  // The signed-in user's read-only profile, pushed on the route stack.
  void openCurrentUserProfile();
  // What the Me tab and the settings list open.
  MeTabActions meTabActions();
  // Pushes a page on the route stack the home is shown in.
  void pushPage(QWidget* page);

  // The Me tab's developer page (Ctrl+Shift+D on the home).
  void openDevDebugPage();
  void closeDevDebugPage();
  DevDebugSheet* devDebugPage() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Wide and balanced layouts: Tab runs through the list pane, then the detail pane, and wraps around.
  bool focusNextPrevChild(bool next) override;

 private:
  void applyLayout();
  // The tabs over the bottom navigation, and the detail pane by tab; what the first frame does not show has a
  // stand-in until it is built.
  QWidget* buildScaffold(QWidget* parent);
  QStackedWidget* buildDetail(QWidget* parent);
  // Puts a part built late at its index of the stack, in place of the stand-in there.
  static void replaceStandIn(QStackedWidget* stack, int index, QWidget* built);
  void ensureContactsTab();
  void ensureSpaceTab();
  HomeContactsPane* contactsPane();
  void ensureSpaceDetail();
  // Builds the next part the first frame left out, one per event-loop turn.
  void buildNextDeferredPart();
  void refresh();
  // `now`: a conversation the user opened; otherwise the page of a start waits for the home's first frame.
  void showWideChat(bool now = false);
  // The shown chat page ends at once (its conversation leaves the foreground); its widget goes with its route.
  void endChatPage();
  // Pushes the narrow layout's chat and tells the home when it left the route stack.
  static QCoro::Task<void> pushChat(QPointer<HomeScreen> home, QPointer<Navigator> navigator, QWidget* pushed);
  void pushedChatClosed(QWidget* pushed);
  ChatPage* buildChatPage(const Conversation& conversation, int initialUnreadCount, QWidget* parent);
  // Shows the route's page in the wide space pane (an empty key: the overview).
  void showSpaceDetail(const QString& routeKey, const std::function<QWidget*()>& build = {});
  // The Me tab and the settings list of its pane, built on first need: the first frame shows the conversations.
  void ensureMeTab();
  void refreshMeTab();
  bool usesWideLayout() const { return m_mode != HomeLayoutMode::narrow; }

  HomeScreenState* m_state;
  bool m_started = false;
  HomeLayoutMode m_mode = HomeLayoutMode::wide;
  bool m_layoutApplied = false;

  // Set by the first frame painted once started; the parts it left out are built after it.
  bool m_firstFramePainted = false;
  // The open conversation's page is built after that frame: the list is drawn first.
  bool m_chatPageAwaitsFirstFrame = false;

  // The scaffold: tabs over the bottom navigation.
  QWidget* m_scaffold = nullptr;
  QStackedWidget* m_tabs = nullptr;
  ConversationsTab* m_conversations = nullptr;
  ContactsTab* m_contacts = nullptr;
  QWidget* m_spaceTab = nullptr;
  ServerStateErrorBanner* m_serverStateBanner = nullptr;
  HomeBottomNavigation* m_navigation = nullptr;
  MeTab* m_meTab = nullptr;
  std::optional<UserProfile> m_meTabUser;

  // The detail pane by tab.
  QStackedWidget* m_detail = nullptr;
  QWidget* m_chatDetail = nullptr;
  QWidget* m_chatEmpty = nullptr;
  WideDetailPaneNavigator* m_chatRoutes = nullptr;
  HomeContactsPane* m_contactsPane = nullptr;
  std::optional<CreateGroupPageFactory> m_createGroupPageFactory;
  QStackedWidget* m_spaceDetail = nullptr;
  WideDetailPaneNavigator* m_spaceRoutes = nullptr;
  QPointer<QWidget> m_spaceDetailPage;
  HomeMePane* m_mePane = nullptr;

  // Layout containers (one of them holds the scaffold and the detail).
  QStackedWidget* m_root = nullptr;
  QPointer<ResizableWideSplitPane> m_split;
  QPointer<QWidget> m_balanced;
  QPointer<QWidget> m_narrow;
  QPointer<QWidget> m_pushedChat;
  int m_tabBeforePush = 0;
  double m_leftWidth = HomeLayout::kInitialLeftWidth;

  QPointer<ChatPage> m_chatPage;
  // The result sheet of the last forward with failed targets.
  QPointer<QWidget> m_forwardResultSheet;
  QPointer<ChatComposer> m_composer;
  QString m_chatShownFor;
};

}  // namespace tovan
