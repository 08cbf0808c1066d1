#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include "shared/utils/models/agent_config.h"

namespace tovan {

class HomeScreenState;

// The permission and description entries of the agent profiles the home opens. Pages are pushed on the home's
// route stack; failures are toasts over the context.
namespace home_agent_permission_routes {

// "对外权限" (the agent's default policy) and "Agent简介" (editable) of one of the user's own agents.
QWidget* ownAgentSection(QPointer<HomeScreenState> host, const AgentConfig& agent);

QCoro::Task<void> openOwnAgentPermission(QPointer<QWidget> context, QPointer<HomeScreenState> host, QString agentId);
QCoro::Task<void> openOwnAgentDescription(QPointer<QWidget> context, QPointer<HomeScreenState> host, AgentConfig agent);

}  // namespace home_agent_permission_routes
}  // namespace tovan
