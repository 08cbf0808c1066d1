#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "shared/utils/models/agent_config.h"

namespace tovan {

class AgentPublicationViewModel;
class HomeScreenState;

// Publishing one of the user's own agents to the public space, for the agent's profile page. The default
// external-permission page is the home's (it opens when the permission is not configured yet).
namespace home_agent_publication_routes {

// The publication view model of the agent over the home's repository, owned by `owner` and loading.
AgentPublicationViewModel* createPublicationViewModel(QPointer<HomeScreenState> home, const QString& agentId,
                                                      QObject* owner);
// The "状态" row (with "公开-" while published) over the view model.
QWidget* publicationStatusRow(AgentPublicationViewModel* viewModel, bool online);
// The "公开到空间" / "下架公开" switch row over the view model; it reacts only when canManage is set (the agent is
// available and not being unbound).
QWidget* publicationEntryRow(QPointer<HomeScreenState> home, AgentPublicationViewModel* viewModel, bool canManage);

// Starts the publication flow for the agent from anywhere, as one turn of the switch: loads its status, then
// publishes or takes it down with the confirmation dialog (the permission page first when needed). Toasts go
// over the context.
QCoro::Task<void> startAgentPublication(QPointer<QWidget> context, QPointer<HomeScreenState> home, QString agentId);

}  // namespace home_agent_publication_routes
}  // namespace tovan
