#pragma once

#include <QString>

namespace tovan {

// The primary action a viewer gets on someone else's agent.
enum class AgentProfileAction {
  openChat,
  openOwnerDetail,
  waitingApproval,
  requestAccess,
  // Behaves as requestAccess everywhere.
  requestAgain,
};

namespace agent_profile_action {

// "accepted" → openChat, "owner" → openOwnerDetail, "pending" → waitingApproval, anything else → requestAccess
// (trimmed, any case).
AgentProfileAction fromRelationshipStatus(const QString& status);
bool isRequest(AgentProfileAction action);
// "AgentProfileAction." and the value's name.
QString name(AgentProfileAction action);

}  // namespace agent_profile_action
}  // namespace tovan
