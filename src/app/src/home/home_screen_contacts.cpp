#include <QLayout>
#include <QStackedWidget>

#include "app/src/home/agent_owner_profile_sheet.h"
#include "app/src/home/contacts_tab.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_agent_profile_routes.h"
#include "app/src/home/home_profile_navigation.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_search_page.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/notifications_page.h"
#include "app/src/home/server_state_error_banner.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {

void HomeScreen::buildContactsTab() {
  m_serverStateBanner = new ServerStateErrorBanner(m_state, m_scaffold);
  m_scaffold->layout()->addWidget(m_serverStateBanner);
  m_contacts = new ContactsTab(m_state, m_tabs);
  m_tabs->addWidget(m_contacts);
  m_contacts->setSelectedKey(QStringLiteral("notifications"));
  connect(m_state, &HomeScreenState::changed, m_serverStateBanner, &ServerStateErrorBanner::sync);
  connect(m_contacts, &ContactsTab::notificationsRequested, this, &HomeScreen::openNotificationCenter);
  connect(m_contacts, &ContactsTab::friendActivated, this, &HomeScreen::openFriendContact);
  connect(m_contacts, &ContactsTab::agentActivated, this, &HomeScreen::openAgentContact);
  connect(m_contacts, &ContactsTab::addFriendRequested, this, &HomeScreen::openAddFriendPage);
  connect(m_contacts, &ContactsTab::addAgentRequested, this, &HomeScreen::openAgentSetupPage);
  connect(m_contacts, &ContactsTab::createGroupRequested, this, &HomeScreen::openCreateGroupPage);
  connect(m_contacts, &ContactsTab::searchRequested, this,
          [this] { pushHomeSearchPage(this, this, HomeSearchScope::contacts); });
}

QWidget* HomeScreen::buildWideNotificationCenter() {
  auto* page = new NotificationsPage(m_state, NotificationsPage::Mode::embedded, m_contactsDetail);
  page->setObjectName(QStringLiteral("homeContactsDetail"));
  connect(page, &NotificationsPage::conversationRequested, this,
          [this](const QString& localId) { openConversation(m_state->projection().conversationById(localId), true); });
  return page;
}

void HomeScreen::openFriendContact(const Friend& contact) {
  if (!usesWideLayout()) {
    showFriendProfile(this, contact, m_state);
    return;
  }
  showContactsDetail(QStringLiteral("contact-friend-") + contact.id, [this, contact] {
    return buildFriendProfilePage(m_state, contact, false, backToWideContacts(true));
  });
  m_contacts->setSelectedKey(QStringLiteral("friend:") + contact.id);
}

void HomeScreen::openAgentContact(const AgentConfig& agent) {
  if (!usesWideLayout()) {
    if (agent.isAgentFriend) {
      showAgentFriendProfile(this, agent, m_state);
    } else {
      pushAgentProfile(this, agent, m_state);
    }
    return;
  }
  showContactsDetail(QStringLiteral("contact-agent-") + agent.id, [this, agent]() -> QWidget* {
    if (agent.isAgentFriend) {
      return home_agent_profile_routes::agentFriendProfilePage(m_state, agent, false, backToWideContacts(true));
    }
    return buildAgentOwnerProfileSheet(m_state, agent, false, backToWideContacts(true));
  });
  m_contacts->setSelectedKey(QStringLiteral("agent:") + agent.id);
}

void HomeScreen::openNotificationCenter() {
  if (!usesWideLayout()) {
    auto* page = new NotificationsPage(m_state, NotificationsPage::Mode::pushed);
    const QPointer<NotificationsPage> guard(page);
    connect(page, &NotificationsPage::conversationRequested, this, [this, guard](const QString& localId) {
      if (Navigator* navigator = guard ? nearestNavigator(guard) : nullptr) navigator->pop();
      openConversation(m_state->projection().conversationById(localId), false);
    });
    pushPage(page);
    return;
  }
  showContactsDetail(QString());
  if (auto* center = qobject_cast<NotificationsPage*>(m_contactsDetail->widget(0))) center->entryRefresh();
}

}  // namespace tovan
