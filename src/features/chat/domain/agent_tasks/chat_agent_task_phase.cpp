/*
 * Turns a phase into its fixed name. The terminal name is returned after the switch, so a value
 * outside the enumerators gets it too and every path returns.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_phase.h"

namespace tovan {

QLatin1StringView chatAgentTaskPhaseName(ChatAgentTaskPhase phase) {
  switch (phase) {
    case ChatAgentTaskPhase::waiting: return QLatin1StringView("waiting");
    case ChatAgentTaskPhase::queued: return QLatin1StringView("queued");
    case ChatAgentTaskPhase::processing: return QLatin1StringView("processing");
    case ChatAgentTaskPhase::awaitingFinal: return QLatin1StringView("awaitingFinal");
    case ChatAgentTaskPhase::terminal: break;
  }
  return QLatin1StringView("terminal");
}

}  // namespace tovan
