/*
 * Connects the publication view model and its widgets to the home, which supplies the public space
 * repository and the external-permission page. A profile page first creates the view model and
 * then builds its rows over it, so they share one state. startAgentPublication instead runs alone
 * with a temporary view model that it discards at the end. Both routes reach the permission page
 * through the same opener.
 */
#include "app/src/home/home_agent_publication_routes.h"

#include "app/src/home/home_agent_permission_routes.h"
#include "app/src/home/home_screen_state.h"
#include "core/async/detached.h"
#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_publication_entry_row.h"
#include "shared/widgets/app_toast.h"

namespace tovan::home_agent_publication_routes {
namespace {

QCoro::Task<void> openPublicationPermissionPage(QPointer<QWidget> context, QPointer<HomeScreenState> home,
                                                QString agentId) {
  QCoro::Task<void> page = home_agent_permission_routes::openOwnAgentPermission(context, home, agentId);
  co_await std::move(page);
}

AgentPublicationConfigurePermission permissionOpener(QPointer<QWidget> context, QPointer<HomeScreenState> home,
                                                     QString agentId) {
  // The captured pointers are weak, so the opener may be kept longer than the widget or the home.
  // Each call starts a fresh task.
  return [context, home, agentId] { return openPublicationPermissionPage(context, home, agentId); };
}

}  // namespace

AgentPublicationViewModel* createPublicationViewModel(QPointer<HomeScreenState> home, const QString& agentId,
                                                      QObject* owner) {
  auto* viewModel = new AgentPublicationViewModel(agentId, home ? home->agentPublicSpaceRepository() : nullptr, owner);
  // Loading is detached, so the caller receives the view model before its status has arrived.
  // Without a home there is no repository and no load is started.
  if (home) runDetached(viewModel->load(), QStringLiteral("agent publication status"));
  return viewModel;
}

QWidget* publicationStatusRow(AgentPublicationViewModel* viewModel, bool online) {
  return new AgentPublicationStatusInfoRow(viewModel, online);
}

QWidget* publicationEntryRow(QPointer<HomeScreenState> home, AgentPublicationViewModel* viewModel, bool canManage) {
  auto* row = new AgentPublicationEntryRow(viewModel, canManage, {});
  // Set after construction because the row itself is the context from which the permission page
  // opens.
  row->setConfigurePermission(permissionOpener(row, home, viewModel->agentId()));
  return row;
}

QCoro::Task<void> startAgentPublication(QPointer<QWidget> context, QPointer<HomeScreenState> home, QString agentId) {
  if (!context || !home) co_return;
  // The view model lives as long as the flow.
  auto* viewModel = new AgentPublicationViewModel(agentId, home->agentPublicSpaceRepository(), context);
  // The view model is a child of the context and dies with it, so it is watched separately across
  // the waits.
  const QPointer<AgentPublicationViewModel> guard(viewModel);
  QCoro::Task<void> loading = viewModel->load();
  co_await std::move(loading);
  if (!context || !guard) co_return;
  // No publication after loading means the status could not be read, so there is nothing to
  // toggle.
  if (!guard->state().publication) {
    AppToast::showWithContext(context, guard->state().errorMessage.value_or(AgentPublicationViewModel::kFailed));
    guard->deleteLater();
    co_return;
  }
  QCoro::Task<void> flow = runAgentPublicationToggle(context, guard, permissionOpener(context, home, agentId));
  co_await std::move(flow);
  if (guard) guard->deleteLater();
}

}  // namespace tovan::home_agent_publication_routes
