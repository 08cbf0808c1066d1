/*
 * Opens the external permission page for one of the user's own agents, pushing it on the navigator
 * nearest to the home's page host and finishing when that push does.
 */
#include "app/src/home/home_agent_permission_routes.h"

#include "app/src/home/home_screen_state.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan::home_agent_permission_routes {
namespace {

// Pushes the page on the home's route stack and waits until it is gone.
QCoro::Task<void> pushOnHome(QPointer<HomeScreenState> host, QWidget* page) {
  Navigator* navigator = host && host->pageHost() ? nearestNavigator(host->pageHost()) : nullptr;
  if (!navigator) {
    // The page was made without a parent, so with no navigator to push it on it has to be deleted
    // here or it would leak.
    delete page;
    co_return;
  }
  co_await navigator->push(page);
}

std::shared_ptr<AgentExternalPermissionRepository> permissionRepository(HomeScreenState* host) {
  return AgentExternalPermissionRepository::create(host->inputs().accessToken);
}

}  // namespace

QCoro::Task<void> openOwnAgentPermission(QPointer<QWidget> context, QPointer<HomeScreenState> host, QString agentId) {
  if (!context || !host) co_return;
  // The target is built from the trimmed id, so stray spaces around it do not matter.
  auto* page = new AgentExternalPermissionPage(permissionRepository(host),
                                               AgentPermissionTarget::defaultPolicy(agentId.trimmed()));
  co_await pushOnHome(host, page);
}

}  // namespace tovan::home_agent_permission_routes
