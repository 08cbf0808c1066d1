#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

namespace tovan {

class HomeScreenState;

namespace home_agent_permission_routes {

// Pushes the default external-permission page of one of the user's own agents on the home's route stack and
// waits until it is gone.
QCoro::Task<void> openOwnAgentPermission(QPointer<QWidget> context, QPointer<HomeScreenState> host, QString agentId);

}  // namespace home_agent_permission_routes
}  // namespace tovan
