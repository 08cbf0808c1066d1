#pragma once

#include <QString>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_phase.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

struct AgentTaskUpdatedEventData;

// How the chat store saves the snapshot after a task update, in index order: none (nothing changed),
// scheduled (emit now, save after the 500 ms debounce), staged (emit now, save with the next save: the durable
// result message is expected), immediate (save now and emit).
enum class ChatAgentTaskPersistence { none, scheduled, staged, immediate };

// Which branch handles an "agent_task.updated" payload. The specialised ones skip the phase machine.
enum class ChatAgentTaskUpdateRoute {
  cancelling,             // upsert the placeholder with its running status ("processing" when none)
  cancelled,              // finish the placeholder "cancelled", not failed
  cancelFailed,           // as cancelling
  toolApprovalRequested,  // upsert the request's process-event message
  toolApprovalUpdated,    // resolved or expired: update the process-event message when there is one
  guidedQuestion,         // "guided_question", "guided_answered", "followup_appended": upsert the placeholder
  lifecycle,              // through the phase machine
  ignored,                // nothing changes
};

// The branch of an update whose ids are not blank and that the terminal barrier let through. taskCancelled:
// the task's placeholder was cancelled (isAgentTaskCancelled), which stops lifecycle updates.
ChatAgentTaskUpdateRoute routeAgentTaskUpdate(const AgentTaskUpdatedEventData& update, bool taskCancelled);

// The placeholder status a specialised upsert writes: for cancellations the placeholder's running status
// ("processing" when none); for guided updates the update's status, else the placeholder's running status
// ("waiting" when none).
QString specialisedAgentTaskUpdateStatus(ChatAgentTaskUpdateRoute route, const AgentTaskUpdatedEventData& update,
                                         const std::optional<DmMessage>& placeholder);
// Specialised branches: cancellations immediate; approvals immediate when their message was written, else
// none; guided updates scheduled.
ChatAgentTaskPersistence persistenceOfSpecialisedUpdate(ChatAgentTaskUpdateRoute route, bool messageWritten);

// The progression input of a lifecycle update.
ChatAgentTaskProgressionInput progressionInputOf(const AgentTaskUpdatedEventData& update, const Instant& occurredAt);

// How a finished task is finished: the status is the type when it is "completed" or "failed", else the
// status; a failure carries the update's "last_error_code".
struct ChatAgentTaskFinish {
  QString status;
  bool failed = false;
  std::optional<QString> failedReasonCode;

  friend bool operator==(const ChatAgentTaskFinish&, const ChatAgentTaskFinish&) = default;
};
ChatAgentTaskFinish agentTaskFinishOf(const AgentTaskUpdatedEventData& update);

// After the phase machine accepted a lifecycle update: running phases scheduled, awaitingFinal staged, a
// terminal "completed" that names a result message staged, every other terminal immediate.
ChatAgentTaskPersistence persistenceOfLifecyclePhase(ChatAgentTaskPhase phase, const AgentTaskUpdatedEventData& update);

}  // namespace tovan
