#include <QLayout>
#include <QStackedWidget>
#include <utility>

#include "app/src/home/contacts_tab.h"
#include "app/src/home/home_contacts_pane.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_search_page.h"

namespace tovan {

ContactsTab* HomeScreen::contactsTab() {
  ensureContactsTab();
  return m_contacts;
}

void HomeScreen::ensureContactsTab() {
  if (m_contacts) return;
  // The member is set before the swap and the selection, so a nested call for the tab returns at
  // the check above instead of building a second one.
  m_contacts = new ContactsTab(m_state, m_tabs);
  replaceStandIn(m_tabs, HomeScreenState::kContactsTab, m_contacts);
  // The key is selected before the signals are connected, so whatever the tab emits while
  // selecting opens no page.
  m_contacts->setSelectedKey(QStringLiteral("notifications"));
  connect(m_contacts, &ContactsTab::notificationsRequested, this, &HomeScreen::openNotificationCenter);
  connect(m_contacts, &ContactsTab::friendActivated, this, &HomeScreen::openFriendContact);
  connect(m_contacts, &ContactsTab::agentActivated, this, &HomeScreen::openAgentContact);
  connect(m_contacts, &ContactsTab::addFriendRequested, this, &HomeScreen::openAddFriendPage);
  connect(m_contacts, &ContactsTab::addAgentRequested, this, &HomeScreen::openAgentSetupPage);
  connect(m_contacts, &ContactsTab::createGroupRequested, this, &HomeScreen::openCreateGroupPage);
  connect(m_contacts, &ContactsTab::searchRequested, this,
          [this] { pushHomeSearchPage(this, this, HomeSearchScope::contacts); });
}

HomeContactsPane* HomeScreen::contactsPane() {
  if (m_contactsPane) return m_contactsPane;
  m_contactsPane = new HomeContactsPane(this, m_detail);
  // A factory given before the pane existed is handed over here once; the exchange leaves the
  // member empty.
  if (m_createGroupPageFactory) m_contactsPane->setCreateGroupPageFactory(*std::exchange(m_createGroupPageFactory, {}));
  replaceStandIn(m_detail, HomeScreenState::kContactsTab, m_contactsPane);
  return m_contactsPane;
}

}  // namespace tovan
