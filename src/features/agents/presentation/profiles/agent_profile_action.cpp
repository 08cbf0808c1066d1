/*
 * Maps relationship status text to the action a viewer gets, tells which actions ask for access,
 * and gives each action a printable name, all without any stored state.
 */
#include "features/agents/presentation/profiles/agent_profile_action.h"

namespace tovan::agent_profile_action {

AgentProfileAction fromRelationshipStatus(const QString& status) {
  const QString normalized = status.trimmed().toLower();
  if (normalized == QLatin1String("accepted")) return AgentProfileAction::openChat;
  if (normalized == QLatin1String("owner")) return AgentProfileAction::openOwnerDetail;
  if (normalized == QLatin1String("pending")) return AgentProfileAction::waitingApproval;
  // "not_added", "rejected", an empty string and unknown text all end here, so requestAgain is
  // never produced by this mapping.
  return AgentProfileAction::requestAccess;
}

bool isRequest(AgentProfileAction action) {
  // Callers use this test to treat both request values alike.
  return action == AgentProfileAction::requestAccess || action == AgentProfileAction::requestAgain;
}

QString name(AgentProfileAction action) {
  switch (action) {
    case AgentProfileAction::openChat: return QStringLiteral("AgentProfileAction.openChat");
    case AgentProfileAction::openOwnerDetail: return QStringLiteral("AgentProfileAction.openOwnerDetail");
    case AgentProfileAction::waitingApproval: return QStringLiteral("AgentProfileAction.waitingApproval");
    case AgentProfileAction::requestAccess: return QStringLiteral("AgentProfileAction.requestAccess");
    case AgentProfileAction::requestAgain: return QStringLiteral("AgentProfileAction.requestAgain");
  }
  // Reached only by a value outside the enum, since the switch returns for each enumerator.
  return QString();
}

}  // namespace tovan::agent_profile_action
