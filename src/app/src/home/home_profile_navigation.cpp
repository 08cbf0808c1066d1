/*
 * Builds profile pages for friends and agents and pushes them on the route stack nearest to the
 * context widget. pushHomeProfilePage takes over the page in either case: the navigator gets it,
 * or it is deleted, so callers must not use it afterwards.
 */
#include "app/src/home/home_profile_navigation.h"

#include "app/src/home/agent_owner_profile_sheet.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_agent_profile_routes.h"
#include "app/src/home/home_screen_state.h"

#include "shared/widgets/nearest_navigator.h"

namespace tovan {

void pushHomeProfilePage(QWidget* context, QWidget* page) {
  if (Navigator* navigator = context ? nearestNavigator(context) : nullptr) {
    navigator->pushPage(page);
  } else {
    delete page;
  }
}

void showFriendProfile(QWidget* context, const Friend& contact, QPointer<HomeScreenState> host) {
  if (!host) return;
  pushHomeProfilePage(context, buildFriendProfilePage(host, contact, true));
}

void pushAgentProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host) {
  if (!host) return;
  pushHomeProfilePage(context, buildAgentOwnerProfileSheet(host, agent, true));
}

// Unlike the two routes above, this one passes an empty host on to the page builder instead of
// returning.
void showAgentFriendProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host) {
  pushHomeProfilePage(context, home_agent_profile_routes::agentFriendProfilePage(host, agent, true));
}

}  // namespace tovan
