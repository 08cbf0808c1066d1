/*
 * Sorts an agent task update into the route that handles it and derives what that route needs.
 * routeAgentTaskUpdate picks the route; specialised routes then take their status and persistence
 * from specialisedAgentTaskUpdateStatus and persistenceOfSpecialisedUpdate. Lifecycle updates go
 * through progressionInputOf to the phase machine, whose phase selects the persistence, while
 * agentTaskFinishOf gives the outcome of a finished task. The functions keep no state, so the
 * caller supplies what is known of the task, such as whether it was already cancelled.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_update_route.h"

#include "features/chat/domain/agent_tasks/chat_agent_task_cancellation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using chat_message_fields::normalized;

namespace {

QString normalizedType(const AgentTaskUpdatedEventData& update) {
  return update.type ? normalized(*update.type) : QString();
}

// Compares exactly, so the word must be normalised already and the candidates written in lower
// case.
bool isOneOf(const QString& word, std::initializer_list<const char*> words) {
  for (const char* candidate : words) {
    if (word == QLatin1StringView(candidate)) return true;
  }
  return false;
}

// One recognised word in status, type or display event is enough, so an update with an empty
// status still counts when its display event is "agent_queue.queued".
bool isLifecycleUpdate(const AgentTaskUpdatedEventData& update, const QString& status, const QString& type) {
  if (isOneOf(status, {"waiting", "queued", "processing", "completed", "failed", "cancelled"})) return true;
  if (isOneOf(type, {"queued", "completed", "failed"})) return true;
  const QString displayEvent = update.displayEventType ? normalized(*update.displayEventType) : QString();
  return isOneOf(displayEvent, {"task.dispatch.started", "agent_queue.queued"});
}

}  // namespace

ChatAgentTaskUpdateRoute routeAgentTaskUpdate(const AgentTaskUpdatedEventData& update, bool taskCancelled) {
  const QString status = normalized(update.status);
  const QString type = normalizedType(update);
  const ChatAgentTaskCancellation cancellation =
      classifyAgentTaskCancellation({.cancelStatus = update.cancelStatus,
                                     .displayEventType = update.displayEventType,
                                     .status = status,
                                     .type = type});
  // Tested ahead of the classified cancellation, so a request in progress is routed as such
  // whatever the other fields say.
  if (type == QLatin1StringView("cancelling")) return ChatAgentTaskUpdateRoute::cancelling;
  // Cancellation outranks the approval and question types below: an update classified as cancelled
  // takes this route even if its type is "tool_approval_expired".
  if (cancellation == ChatAgentTaskCancellation::cancelled) return ChatAgentTaskUpdateRoute::cancelled;
  if (cancellation == ChatAgentTaskCancellation::cancelFailed) return ChatAgentTaskUpdateRoute::cancelFailed;
  if (type == QLatin1StringView("tool_approval_requested")) return ChatAgentTaskUpdateRoute::toolApprovalRequested;
  if (isOneOf(type, {"tool_approval_resolved", "tool_approval_expired"})) {
    return ChatAgentTaskUpdateRoute::toolApprovalUpdated;
  }
  if (isOneOf(type, {"guided_question", "guided_answered", "followup_appended"})) {
    return ChatAgentTaskUpdateRoute::guidedQuestion;
  }
  // The cancelled flag is consulted only here, so cancellation, approval and question updates
  // still reach their routes for a cancelled task, while a late "processing" or "completed" is
  // ignored.
  if (taskCancelled || !isLifecycleUpdate(update, status, type)) return ChatAgentTaskUpdateRoute::ignored;
  return ChatAgentTaskUpdateRoute::lifecycle;
}

QString specialisedAgentTaskUpdateStatus(ChatAgentTaskUpdateRoute route, const AgentTaskUpdatedEventData& update,
                                         const std::optional<DmMessage>& placeholder) {
  // A cancel request that is pending or has failed does not end the task, so the status comes from
  // the placeholder, not from the payload.
  if (route == ChatAgentTaskUpdateRoute::cancelling || route == ChatAgentTaskUpdateRoute::cancelFailed) {
    return activeAgentTaskStatus(placeholder, QLatin1StringView("processing"));
  }
  if (route == ChatAgentTaskUpdateRoute::cancelled) return QStringLiteral("cancelled");
  const QString status = normalized(update.status);
  // A question update may carry no status; writing the empty word would wipe the one the
  // placeholder shows. On the approval routes an empty status is passed on as it is.
  if (route == ChatAgentTaskUpdateRoute::guidedQuestion && status.isEmpty()) {
    return activeAgentTaskStatus(placeholder);
  }
  return status;
}

// Cancellation states are saved at once even if no message was written. Approval updates depend on
// messageWritten, since without a message there is nothing new to save.
ChatAgentTaskPersistence persistenceOfSpecialisedUpdate(ChatAgentTaskUpdateRoute route, bool messageWritten) {
  switch (route) {
    case ChatAgentTaskUpdateRoute::cancelling:
    case ChatAgentTaskUpdateRoute::cancelled:
    case ChatAgentTaskUpdateRoute::cancelFailed: return ChatAgentTaskPersistence::immediate;
    case ChatAgentTaskUpdateRoute::toolApprovalRequested:
    case ChatAgentTaskUpdateRoute::toolApprovalUpdated:
      return messageWritten ? ChatAgentTaskPersistence::immediate : ChatAgentTaskPersistence::none;
    case ChatAgentTaskUpdateRoute::guidedQuestion: return ChatAgentTaskPersistence::scheduled;
    // These two routes get none here; the persistence of a lifecycle update depends on its phase,
    // see persistenceOfLifecyclePhase.
    case ChatAgentTaskUpdateRoute::lifecycle:
    case ChatAgentTaskUpdateRoute::ignored: break;
  }
  return ChatAgentTaskPersistence::none;
}

// The type, display event and reason go in as received, because the progression normalises them
// when it compares. occurredAt must be the event's own time: it is measured against the queue
// barrier.
ChatAgentTaskProgressionInput progressionInputOf(const AgentTaskUpdatedEventData& update, const Instant& occurredAt) {
  return {.key = {update.conversationId.trimmed(), update.taskId.trimmed()},
          .status = normalized(update.status),
          .type = update.type,
          .displayEventType = update.displayEventType,
          .reason = update.reason,
          .occurredAt = occurredAt,
          .resultMessageId = update.resultMessageId};
}

ChatAgentTaskFinish agentTaskFinishOf(const AgentTaskUpdatedEventData& update) {
  const QString type = normalizedType(update);
  ChatAgentTaskFinish finish;
  // The type wins when it names an outcome: type "failed" with status "processing" finishes as
  // failed. Other types leave it to the status.
  finish.status = isOneOf(type, {"completed", "failed"}) ? type : normalized(update.status);
  finish.failed = finish.status == QLatin1StringView("failed");
  // An error code on a task that did not fail is left out, so a completed task never shows a
  // failure reason.
  if (finish.failed) finish.failedReasonCode = update.lastErrorCode;
  return finish;
}

ChatAgentTaskPersistence persistenceOfLifecyclePhase(ChatAgentTaskPhase phase,
                                                     const AgentTaskUpdatedEventData& update) {
  switch (phase) {
    case ChatAgentTaskPhase::waiting:
    case ChatAgentTaskPhase::queued:
    case ChatAgentTaskPhase::processing: return ChatAgentTaskPersistence::scheduled;
    case ChatAgentTaskPhase::awaitingFinal: return ChatAgentTaskPersistence::staged;
    case ChatAgentTaskPhase::terminal: break;
  }
  // A terminal phase is staged only for a completion with a result id that is not blank.
  // "completed" with id "m1" is staged; "completed" with a blank id, or "failed" with "m1", is
  // saved immediately.
  const bool namesResult = update.resultMessageId && !update.resultMessageId->trimmed().isEmpty();
  return agentTaskFinishOf(update).status == QLatin1StringView("completed") && namesResult
             ? ChatAgentTaskPersistence::staged
             : ChatAgentTaskPersistence::immediate;
}

}  // namespace tovan
