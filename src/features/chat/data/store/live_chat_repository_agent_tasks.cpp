// "agent_task.updated" and "agent_reply.delta": one placeholder message per agent task, grown by the streamed
// reply and the task's status, and one process-event message per tool-approval request. Every change passes
// the terminal barrier and the phase machine first.
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_placeholder_builder.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/model/events/agent_reply_delta_event_data.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using chat_message_fields::normalized;

// Live entry point for task updates. The update is applied first, and the decision it returns says
// how the change has to be saved.
void LiveChatRepository::Private::handleAgentTaskUpdated(const AgentTaskUpdatedEventData& update,
                                                         const Instant& occurredAt) {
  const ChatAgentTaskPersistence decision = applyAgentTaskUpdate(update, occurredAt, false);
  // A refused or ignored update records no mutation, so it does not count as a live change when a
  // later replay asks for admission.
  if (decision != ChatAgentTaskPersistence::none) {
    agentTasks.agentTaskMutations.recordMutation(update.conversationId, update.taskId);
  }
  applyAgentTaskPersistence(decision);
}

// Live entry point for streamed replies. A refused delta returns before anything is recorded or
// emitted, so it causes no republish.
void LiveChatRepository::Private::handleAgentReplyDelta(const AgentReplyDeltaEventData& delta,
                                                        const Instant& occurredAt) {
  if (!applyAgentReplyDelta(delta, occurredAt, false)) return;
  agentTasks.agentTaskMutations.recordMutation(delta.conversationId, delta.taskId);
  emitAndSchedulePersistence();
}

// Picks the handler by reply type and stream phase, both normalised first. Anything but text in
// the answer or tool phase returns false with no state touched. Returns true when a message was
// written, which tells the live handler to emit.
bool LiveChatRepository::Private::applyAgentReplyDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt,
                                                       bool authoritative) {
  if (normalized(delta.replyType) != QLatin1StringView("text")) return false;
  const QString phase = normalized(delta.streamPhase);
  if (phase == QLatin1StringView("answer")) return applyAgentAnswerDelta(delta, occurredAt, authoritative);
  if (phase == QLatin1StringView("tool")) return applyAgentToolDelta(delta, occurredAt, authoritative);
  return false;
}

// Runs the delta through a chain of gates: ids, sequence, progression, then the builder. The
// snapshot is written after the last one, so a refusal at any point leaves the messages as they
// were.
bool LiveChatRepository::Private::applyAgentAnswerDelta(const AgentReplyDeltaEventData& delta,
                                                        const Instant& occurredAt, bool authoritative) {
  const QString conversationId = delta.conversationId.trimmed();
  const QString taskId = delta.taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty()) return false;
  const std::optional<DmMessage> placeholder = findAgentTaskPlaceholder(conversationId, taskId);
  // Answer and tool deltas are checked in separate lanes, so their sequences are not compared as
  // one series. An authoritative replay withholds the placeholder, because the failed state it
  // shows is what the replay is there to replace.
  if (!agentTasks.agentTerminalBarrier.acceptSequence(conversationId, ChatAgentReplySequenceLane::answer,
                                                      authoritative ? std::nullopt : placeholder, delta.sequence,
                                                      taskId)) {
    return false;
  }
  // Seeding must come before the evidence check, so that the phase kept in the stored placeholder
  // can weigh in the decision. A replay skips it for the same reason it hides the placeholder from
  // the barrier.
  if (!authoritative) agentTasks.agentTaskProgression.seedFromPlaceholder(placeholder);
  if (!agentTasks.agentTaskProgression.acceptAnswerEvidence({conversationId, taskId}, delta.sequence).accepted)
    return false;
  // The builder may find nothing to show. The result is then false, and the live handler neither
  // records nor emits.
  const std::optional<DmMessage> next = buildAgentAnswerPlaceholder(delta, placeholder, occurredAt, now());
  if (!next) return false;
  upsertAgentTaskMessage(*next);
  return true;
}

// Follows the same order of gates as the answer delta, but uses the tool lane and treats the delta
// as a sign that the task is processing.
bool LiveChatRepository::Private::applyAgentToolDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt,
                                                      bool authoritative) {
  const QString conversationId = delta.conversationId.trimmed();
  const QString taskId = delta.taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty()) return false;
  // Dropped before the barrier is asked, so a delta without a tool call never reaches the sequence
  // check.
  if (!delta.toolCall || delta.toolCall->isEmpty()) return false;
  const std::optional<DmMessage> placeholder = findAgentTaskPlaceholder(conversationId, taskId);
  if (!agentTasks.agentTerminalBarrier.acceptSequence(conversationId, ChatAgentReplySequenceLane::tool,
                                                      authoritative ? std::nullopt : placeholder, delta.sequence,
                                                      taskId)) {
    return false;
  }
  if (!authoritative) agentTasks.agentTaskProgression.seedFromPlaceholder(placeholder);
  // The delta is presented to the progression as a processing update, so tool activity has to pass
  // the same phase check as a lifecycle update and cannot reopen a task by going round it.
  const ChatAgentTaskProgressionInput input{.key = {conversationId, taskId},
                                            .status = QStringLiteral("processing"),
                                            .type = QStringLiteral("processing"),
                                            .occurredAt = occurredAt};
  if (!agentTasks.agentTaskProgression.acceptTask(input).accepted) return false;
  upsertAgentTaskMessage(buildAgentToolPlaceholder(delta, placeholder, occurredAt));
  return true;
}

// Works in two stages. Cancellation, guided-question and approval routes are settled inside the
// first switch and return without consulting the progression. Lifecycle updates leave that switch
// and must be accepted by the progression before a message changes. The function does not emit or
// save; it returns what the caller should do about persistence.
ChatAgentTaskPersistence LiveChatRepository::Private::applyAgentTaskUpdate(const AgentTaskUpdatedEventData& update,
                                                                           const Instant& occurredAt,
                                                                           bool authoritative) {
  using Route = ChatAgentTaskUpdateRoute;
  const QString conversationId = update.conversationId.trimmed();
  const QString taskId = update.taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty()) return ChatAgentTaskPersistence::none;
  const QList<DmMessage> messages = conversationMessages(conversationId);
  const std::optional<DmMessage> placeholder = findAgentTaskMessage(messages, taskId);
  // Keeps a late update from reviving a finished task. A replay that refreshes a failed
  // placeholder has to get past this check, so it is skipped then.
  if (!authoritative && agentTasks.agentTerminalBarrier.rejectsTaskUpdate(conversationId, placeholder, taskId)) {
    return ChatAgentTaskPersistence::none;
  }
  // The route depends on the stored messages as well as the update: a task already cancelled there
  // can send the same update down a different route.
  const Route route = routeAgentTaskUpdate(update, isAgentTaskCancelled(messages, taskId));
  const QString status = specialisedAgentTaskUpdateStatus(route, update, placeholder);
  switch (route) {
    // These routes change the placeholder's status and leave the task open, as nothing is marked
    // terminal.
    case Route::cancelling:
    case Route::cancelFailed:
    case Route::guidedQuestion:
      upsertAgentTaskPlaceholder(update, occurredAt, status);
      return persistenceOfSpecialisedUpdate(route, true);
    // Cancelling is an ending but not a failure, so failed is false and no reason code is passed.
    // The task is closed to later events all the same.
    case Route::cancelled:
      finishAgentTaskPlaceholder(update, false, status, std::nullopt);
      return persistenceOfSpecialisedUpdate(route, true);
    // The client message id is derived from the task and request ids, so a repeated request finds
    // its earlier message. For example, requests r1 and r2 of one task give two messages, and a
    // second event for r1 rebuilds the first of them.
    case Route::toolApprovalRequested: {
      const std::optional<QString>& requestId = update.approvalRequestId;
      if (!requestId || requestId->trimmed().isEmpty()) return ChatAgentTaskPersistence::none;
      const std::optional<DmMessage> current = findChatMessageByClientMessageId(
          snapshot, agentToolApprovalEventClientMessageId(taskId, *requestId), conversationId);
      const std::optional<DmMessage> message =
          buildToolApprovalProcessEventMessage(update, current, occurredAt, status);
      if (message) upsertAgentTaskMessage(*message);
      return persistenceOfSpecialisedUpdate(route, message.has_value());
    }
    // Resolves a request message that is already in the snapshot. If it is not there, no message
    // is created, and the persistence decision is told that nothing changed.
    case Route::toolApprovalUpdated: {
      const std::optional<QString>& requestId = update.approvalRequestId;
      if (!requestId || requestId->trimmed().isEmpty()) return ChatAgentTaskPersistence::none;
      const std::optional<DmMessage> current = findChatMessageByClientMessageId(
          snapshot, agentToolApprovalEventClientMessageId(taskId, *requestId), conversationId);
      if (current) upsertAgentTaskMessage(resolvedToolApprovalProcessEventMessage(*current, update, status));
      return persistenceOfSpecialisedUpdate(route, current.has_value());
    }
    case Route::ignored: return ChatAgentTaskPersistence::none;
    case Route::lifecycle: break;
  }

  if (!authoritative) agentTasks.agentTaskProgression.seedFromPlaceholder(placeholder);
  // The progression decides the phase, and the code below follows that phase, not the raw status
  // in the update.
  const ChatAgentTaskProgressionDecision decision =
      agentTasks.agentTaskProgression.acceptTask(progressionInputOf(update, occurredAt));
  if (!decision.accepted) return ChatAgentTaskPersistence::none;
  switch (decision.phase) {
    case ChatAgentTaskPhase::waiting:
    case ChatAgentTaskPhase::queued:
    case ChatAgentTaskPhase::processing:
      // The status written is the name of the accepted phase, so the placeholder agrees with the
      // progression even where the update words its status differently.
      upsertAgentTaskPlaceholder(update, occurredAt, QString(chatAgentTaskPhaseName(decision.phase)),
                                 agentPhaseLiveRevision(decision.phase, occurredAt));
      break;
    // The placeholder reads completed and its process events are closed, but neither the barrier
    // nor the progression is marked terminal here, since the final reply is still awaited.
    case ChatAgentTaskPhase::awaitingFinal:
      upsertAgentTaskPlaceholder(update, occurredAt, QStringLiteral("completed"));
      finishAgentProcessEventMessages(update, QStringLiteral("completed"), std::nullopt);
      break;
    case ChatAgentTaskPhase::terminal: {
      const ChatAgentTaskFinish finish = agentTaskFinishOf(update);
      finishAgentTaskPlaceholder(update, finish.failed, finish.status, finish.failedReasonCode);
      break;
    }
  }
  return persistenceOfLifecyclePhase(decision.phase, update);
}

// Looks the conversation up by the id exactly as given, so callers trim both ids first. Empty when
// the task has no placeholder yet.
std::optional<DmMessage> LiveChatRepository::Private::findAgentTaskPlaceholder(const QString& conversationId,
                                                                               const QString& taskId) const {
  return findAgentTaskMessage(conversationMessages(conversationId), taskId);
}

// Matching by client message id first lets a rebuilt placeholder or process event replace its
// earlier copy, so a task does not gain a new message with each update.
void LiveChatRepository::Private::upsertAgentTaskMessage(const DmMessage& message) {
  upsertMessage(message, {.matchByClientMessageIdFirst = true});
}

void LiveChatRepository::Private::upsertAgentTaskPlaceholder(const AgentTaskUpdatedEventData& update,
                                                             const Instant& occurredAt, const QString& status,
                                                             const std::optional<QString>& playbackLiveRevision) {
  // Read again from the snapshot, so the builder extends the latest copy. For a task's first
  // update there is none, and the builder starts from the update alone.
  const std::optional<DmMessage> placeholder =
      findAgentTaskPlaceholder(update.conversationId.trimmed(), update.taskId.trimmed());
  upsertAgentTaskMessage(buildAgentTaskPlaceholder(update, placeholder, occurredAt, status, playbackLiveRevision));
}

// Closes the task for good, then its process events, then the placeholder, which is either
// replaced by a finished message or taken out of the conversation.
void LiveChatRepository::Private::finishAgentTaskPlaceholder(const AgentTaskUpdatedEventData& update, bool failed,
                                                             const QString& status,
                                                             const std::optional<QString>& failedReasonCode) {
  const QString conversationId = update.conversationId.trimmed();
  const QString taskId = update.taskId.trimmed();
  // Marked before the placeholder is looked up, so a task that never had one is still closed and a
  // late event cannot create it.
  agentTasks.agentTerminalBarrier.markTerminal(conversationId, taskId);
  agentTasks.agentTaskProgression.markTerminal({conversationId, taskId});
  finishAgentProcessEventMessages(update, status, failedReasonCode);
  const std::optional<DmMessage> placeholder = findAgentTaskPlaceholder(conversationId, taskId);
  if (!placeholder) return;
  const std::optional<DmMessage> finished =
      finishedAgentTaskPlaceholder(*placeholder, update, failed, status, failedReasonCode);
  if (finished) {
    upsertAgentTaskMessage(*finished);
    return;
  }
  // Reached when the placeholder has nothing worth keeping as a finished message. The snapshot is
  // immutable, so the removal is made on a copy of the map, which then goes into a new snapshot.
  FriendDmSnapshot::MessagesByConversation byConversation = snapshot.messagesByConversation();
  const QList<DmMessage> kept = withoutAgentTaskPlaceholder(byConversation.value(conversationId), *placeholder);
  // A conversation left without messages loses its key instead of keeping an empty list. With
  // three messages, two are kept and stored; with the placeholder alone, the entry goes.
  if (kept.isEmpty()) {
    byConversation.remove(conversationId);
  } else {
    byConversation.insert(conversationId, kept);
  }
  FriendDmSnapshot::Changes changes;
  changes.messagesByConversation = std::move(byConversation);
  changes.updatedAt = now();
  snapshot = snapshot.copyWith(changes);
  // This path bypasses upsertMessage, so the paging state has to be told which messages remain;
  // otherwise it would still count the removed placeholder as loaded.
  historyState.historyPagination.updateLoadedMessageIds(conversationId, kept);
}

void LiveChatRepository::Private::finishAgentProcessEventMessages(const AgentTaskUpdatedEventData& update,
                                                                  const QString& status,
                                                                  const std::optional<QString>& failedReasonCode) {
  // The matches are collected in a separate list first, so the upserts in the loop can replace the
  // snapshot without disturbing the iteration. With no matches, nothing happens.
  const QList<DmMessage> events =
      findAgentProcessEventMessages(conversationMessages(update.conversationId.trimmed()), update.taskId);
  for (const DmMessage& message : events) {
    upsertAgentTaskMessage(finishedAgentProcessEventMessage(message, update, status, failedReasonCode));
  }
}

}  // namespace tovan
