#include <QLayout>
#include <QStackedWidget>

#include "app/src/home/contacts_tab.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_search_page.h"
#include "app/src/home/server_state_error_banner.h"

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

}  // namespace tovan
