/*
 * Opens the contacts tab's destinations either inside a two-page stack or on the home's route
 * stack, depending on the layout at the moment of opening. Page 0 of the stack is the embedded
 * notification list and page 1 a route stack for the current detail. Wide openings go through
 * showDetail, which switches between the two and selects the contacts tab, while narrow ones push
 * a freshly built page. The back callback ties the paths together: it returns to page 0 when wide
 * and is empty when pushed.
 */
#include "app/src/home/home_contacts_pane.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/src/home/add_friend_page.h"
#include "app/src/home/agent_owner_profile_sheet.h"
#include "app/src/home/contacts_tab.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_agent_profile_routes.h"
#include "app/src/home/home_page_background.h"
#include "app/src/home/home_profile_navigation.h"
#include "app/src/home/notifications_page.h"
#include "app/src/overlays/agent_setup_sheet.h"
#include "features/agents/domain/agent_source_choices.h"
#include "features/chat/presentation/groups/group_member_picker_pages.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"

namespace tovan {

namespace {

// Gives the picker a task it can still await when the home's state is gone; the co_return makes
// this a coroutine that does nothing.
QCoro::Task<void> noGroupCreated() { co_return; }

// A page that has not been built yet: its header with a back button, and a short note. Back runs wideBack, or
// pops the page when it is empty (a pushed page).
QWidget* buildPageStandIn(const QString& key, const QString& title, const QString& body,
                          std::function<void()> wideBack) {
  auto* page = new HomePageBackground;
  page->setObjectName(key);
  auto* header = new V4Header(title, page);
  header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(key + QStringLiteral("Back"));
  // Held weakly for the pop branch: a press that finds the page gone does nothing there.
  const QPointer<QWidget> guard(page);
  back->setOnPressed([guard, wideBack = std::move(wideBack)] {
    if (wideBack) {
      wideBack();
      return;
    }
    if (Navigator* navigator = guard ? nearestNavigator(guard) : nullptr) navigator->pop();
  });
  header->setLeading(back);
  // The cast is unchecked and relies on HomePageBackground already having a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(header);
  // With 2 parts of the spare height above the note and 3 below, it sits slightly above the
  // middle.
  layout->addStretch(2);
  auto* note = new QLabel(body, page);
  note->setFont(kitFont(14, QFont::Normal));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  note->setContentsMargins(32, 0, 32, 0);
  layout->addWidget(note);
  layout->addStretch(3);
  return page;
}

}  // namespace

HomeContactsPane::HomeContactsPane(HomeScreen* home, QWidget* parent) : QStackedWidget(parent), m_home(home) {
  setObjectName(QStringLiteral("homeContactsDetailPane"));
  // "创建群聊": the picker over the user's friends and agents; creating runs in the home's state.
  m_createGroupPage = [home](std::function<void()> done) -> QWidget* {
    // The page can outlive the home's state, so the create callback checks a weak pointer before
    // it uses it.
    const QPointer<HomeScreenState> state(home->state());
    return CreateGroupPage::forContacts(
        home->state()->groupContacts(),
        [state](QStringList ids) { return state ? state->createGroup(std::move(ids)) : noGroupCreated(); },
        std::move(done));
  };
  // The order matters: showDetail and openNotificationCenter reach the notification list by index
  // 0, so it must be added before the route stack.
  addWidget(buildNotificationCenter());
  m_routes = new WideDetailPaneNavigator(this);
  addWidget(m_routes);
}

QWidget* HomeContactsPane::buildNotificationCenter() {
  HomeScreenState* state = m_home->state();
  auto* page = new NotificationsPage(state, NotificationsPage::Mode::embedded, this);
  page->setObjectName(QStringLiteral("homeContactsDetail"));
  connect(page, &NotificationsPage::conversationRequested, this, [this, state](const QString& localId) {
    m_home->openConversation(state->projection().conversationById(localId), true);
  });
  return page;
}

void HomeContactsPane::showDetail(const QString& routeKey, const std::function<QWidget*()>& build) {
  if (routeKey.isEmpty()) {
    m_routes->clearRoute();
    m_detailPage = nullptr;
    setCurrentIndex(0);
    // The contacts tab may not be there, hence the check; the pane itself still switches back.
    if (ContactsTab* tab = m_home->contactsTab()) tab->setSelectedKey(QStringLiteral("notifications"));
  } else {
    m_routes->showRoute(routeKey, build);
    // Read back from the route stack and not taken from build, because showing the same key again
    // keeps the page that is already there.
    m_detailPage = m_routes->routePage();
    setCurrentWidget(m_routes);
  }
  HomeScreenState* state = m_home->state();
  if (state->selectedTabIndex() != HomeScreenState::kContactsTab) {
    state->setSelectedTabIndex(HomeScreenState::kContactsTab);
  }
}

void HomeContactsPane::returnToNotificationCenter() { showDetail(QString()); }

// An empty result tells the page that it was pushed and has to close itself. The wide callback
// holds the pane weakly, since a page may call it late.
std::function<void()> HomeContactsPane::backToNotificationCenter(bool wide) {
  if (!wide) return {};
  const QPointer<HomeContactsPane> self(this);
  return [self] {
    if (self) self->returnToNotificationCenter();
  };
}

// Taking a build function instead of a page lets the wide path keep an existing route without
// creating a widget nobody would own. When narrow, build runs at once and a null page is not
// pushed.
void HomeContactsPane::present(const QString& routeKey, const std::function<QWidget*()>& build, bool wide) {
  if (wide) {
    showDetail(routeKey, build);
  } else if (QWidget* page = build()) {
    m_home->pushPage(page);
  }
}

void HomeContactsPane::openFriendContact(const Friend& contact) {
  HomeScreenState* state = m_home->state();
  if (!usesWideLayout()) {
    showFriendProfile(m_home, contact, state);
    return;
  }
  // The id is part of the key, so another friend gets a route of its own: id 42 gives
  // "contact-friend-42" here and the row key "friend:42" below.
  showDetail(QStringLiteral("contact-friend-") + contact.id, [this, state, contact] {
    return buildFriendProfilePage(state, contact, false, backToNotificationCenter(true));
  });
  // showDetail marks a row only for the notification centre, so the friend's row is marked here.
  m_home->contactsTab()->setSelectedKey(QStringLiteral("friend:") + contact.id);
}

void HomeContactsPane::openAgentContact(const AgentConfig& agent) {
  HomeScreenState* state = m_home->state();
  if (!usesWideLayout()) {
    if (agent.isAgentFriend) {
      showAgentFriendProfile(m_home, agent, state);
    } else {
      pushAgentProfile(m_home, agent, state);
    }
    return;
  }
  // The agent is copied into the builder, which chooses between the friend page and the owner
  // sheet by the same flag as the narrow branch above.
  showDetail(QStringLiteral("contact-agent-") + agent.id, [this, state, agent]() -> QWidget* {
    if (agent.isAgentFriend) {
      return home_agent_profile_routes::agentFriendProfilePage(state, agent, false, backToNotificationCenter(true));
    }
    return buildAgentOwnerProfileSheet(state, agent, false, backToNotificationCenter(true));
  });
  m_home->contactsTab()->setSelectedKey(QStringLiteral("agent:") + agent.id);
}

void HomeContactsPane::openNotificationCenter() {
  if (!usesWideLayout()) {
    HomeScreenState* state = m_home->state();
    auto* page = new NotificationsPage(state, NotificationsPage::Mode::pushed);
    const QPointer<NotificationsPage> guard(page);
    connect(page, &NotificationsPage::conversationRequested, this, [this, state, guard](const QString& localId) {
      // The notification page is popped before the conversation opens, so that going back from the
      // conversation does not land on it.
      if (Navigator* navigator = guard ? nearestNavigator(guard) : nullptr) navigator->pop();
      m_home->openConversation(state->projection().conversationById(localId), false);
    });
    m_home->pushPage(page);
    return;
  }
  showDetail(QString());
  // The embedded list is built once and stays for the pane's life, so reopening it has to ask for
  // a refresh.
  if (auto* center = qobject_cast<NotificationsPage*>(widget(0))) center->entryRefresh();
}

void HomeContactsPane::openAddFriendPage() {
  // Read once, so that the page's back callback and the place it is shown in agree.
  const bool wide = usesWideLayout();
  HomeScreenState* state = m_home->state();
  present(
      QStringLiteral("contact-add-friend"),
      [this, state, wide] { return new AddFriendPage(state, backToNotificationCenter(wide)); }, wide);
}

void HomeContactsPane::openAgentSetupPage() {
  const bool wide = usesWideLayout();
  HomeScreenState* state = m_home->state();
  present(
      QStringLiteral("contact-add-agent"),
      [this, state, wide] {
        return new AgentSetupPage(AgentSetupSheetServices::forHome(state), AgentSourceChoices::kBuiltInSources,
                                  backToNotificationCenter(wide));
      },
      wide);
}

void HomeContactsPane::openCreateGroupPage() {
  const QPointer<HomeScreen> home(m_home);
  const bool wide = usesWideLayout();
  present(
      QStringLiteral("contact-create-group"),
      [this, home, wide]() -> QWidget* {
        std::function<void()> done = backToNotificationCenter(wide);
        if (!m_createGroupPage) {
          return buildPageStandIn(QStringLiteral("homeCreateGroupStandIn"), QStringLiteral("创建群聊"),
                                  QStringLiteral("选择好友和智能体创建群聊即将在这里提供。"), std::move(done));
        }
        if (!done) {
          // The pushed page closes itself through its route stack.
          done = [home] {
            // The page does not exist yet when this callback is made, so the pop goes through the
            // home's nearest navigator.
            if (Navigator* navigator = home ? nearestNavigator(home) : nullptr) navigator->pop();
          };
        }
        return m_createGroupPage(std::move(done));
      },
      wide);
}

}  // namespace tovan
