#pragma once

#include <qcoro/qcorotask.h>

#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"

class QWidget;

namespace tovan {

// Confirms publishing ("公开 Agent") or taking down ("下架公开"); true only for the confirm button. Keys:
// "agentPublicationConfirmDialog", with "-cancel" and "-confirm" for the buttons.
QCoro::Task<bool> showAgentPublicationConfirmDialog(QWidget* context, AgentPublicationAction action);

}  // namespace tovan
