#include "features/chat/data/store/chat_store_agent_tasks.h"

#include <variant>

#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_placeholder_builder.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_restoration.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/events/agent_reply_delta_event_data.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using chat_message_fields::normalized;

ChatStoreAgentTasks::ChatStoreAgentTasks(Port port) : m_port(std::move(port)) {}

void ChatStoreAgentTasks::handleTaskUpdated(const AgentTaskUpdatedEventData& update, const Instant& occurredAt) {
  const ChatAgentTaskPersistence decision = applyTaskUpdate(update, occurredAt, false);
  if (decision != ChatAgentTaskPersistence::none) m_mutations.recordMutation(update.conversationId, update.taskId);
  m_port.persist(decision);
}

void ChatStoreAgentTasks::handleReplyDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt) {
  if (!applyReplyDelta(delta, occurredAt, false)) return;
  m_mutations.recordMutation(delta.conversationId, delta.taskId);
  m_port.persist(ChatAgentTaskPersistence::scheduled);
}

FriendDmSnapshot ChatStoreAgentTasks::sanitizeRestored(const FriendDmSnapshot& restored, const Instant& at) {
  const ChatAgentTaskSanitizeResult sanitized = sanitizeRestoredAgentTaskPlaceholders(restored, at);
  for (const ChatAgentTaskKey& key : sanitized.cancelledTasks) markTerminal(key);
  return sanitized.snapshot;
}

void ChatStoreAgentTasks::restoreTaskDisplays(const QString& conversationId,
                                              const QList<ChatAgentTaskDisplay>& displays, const Instant& at,
                                              const ChatAgentTaskMutationGenerationToken& token) {
  for (const ChatAgentTaskDisplay& display : displays) {
    // Each display sees what the ones before it wrote.
    const std::optional<ChatAgentTaskDisplayReplay> replay =
        planAgentTaskDisplayReplay(display, conversationId, m_port.conversationMessages(conversationId.trimmed()), at);
    if (!replay) continue;
    if (!admitAgentTaskDisplayReplay(*replay, token, m_mutations, m_progression, m_terminalBarrier)) continue;
    const bool authoritative = replay->refreshesFailedPlaceholder;
    for (const ChatAgentTaskReplayStep& step : agentTaskDisplayReplaySteps(*replay)) {
      if (const auto* update = std::get_if<AgentTaskUpdatedEventData>(&step)) {
        applyTaskUpdate(*update, replay->occurredAt, authoritative);
      } else {
        applyReplyDelta(std::get<AgentReplyDeltaEventData>(step), replay->occurredAt, authoritative);
      }
    }
  }
}

ChatAgentTaskMutationGenerationToken ChatStoreAgentTasks::captureConversation(const QString& conversationId) const {
  return m_mutations.captureConversation(conversationId);
}

void ChatStoreAgentTasks::finishByMessage(const ChatAgentTaskKey& key) {
  markTerminal(key);
  m_mutations.recordMutation(key.conversationId, key.taskId);
}

void ChatStoreAgentTasks::clearTask(const ChatAgentTaskKey& key) {
  m_terminalBarrier.clearTask(key.conversationId, key.taskId);
  m_progression.remove(key);
  m_mutations.clearTask(key.conversationId, key.taskId);
}

void ChatStoreAgentTasks::clearConversation(const QString& conversationId) {
  m_terminalBarrier.clearConversation(conversationId);
  m_progression.clearConversation(conversationId);
  m_mutations.clearConversation(conversationId);
}

void ChatStoreAgentTasks::clear() {
  m_terminalBarrier.clear();
  m_progression.clear();
  m_mutations.clear();
}

bool ChatStoreAgentTasks::applyReplyDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt,
                                          bool authoritative) {
  if (normalized(delta.replyType) != QLatin1StringView("text")) return false;
  const QString phase = normalized(delta.streamPhase);
  if (phase == QLatin1StringView("answer")) return applyAnswerDelta(delta, occurredAt, authoritative);
  if (phase == QLatin1StringView("tool")) return applyToolDelta(delta, occurredAt, authoritative);
  return false;
}

bool ChatStoreAgentTasks::applyAnswerDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt,
                                           bool authoritative) {
  const QString conversationId = delta.conversationId.trimmed();
  const QString taskId = delta.taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty()) return false;
  const std::optional<DmMessage> placeholder = findPlaceholder(conversationId, taskId);
  if (!m_terminalBarrier.acceptSequence(conversationId, ChatAgentReplySequenceLane::answer,
                                        authoritative ? std::nullopt : placeholder, delta.sequence, taskId)) {
    return false;
  }
  if (!authoritative) m_progression.seedFromPlaceholder(placeholder);
  if (!m_progression.acceptAnswerEvidence({conversationId, taskId}, delta.sequence).accepted) return false;
  const std::optional<DmMessage> next = buildAgentAnswerPlaceholder(delta, placeholder, occurredAt, m_port.now());
  if (!next) return false;
  m_port.upsertMessage(*next);
  return true;
}

bool ChatStoreAgentTasks::applyToolDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt,
                                         bool authoritative) {
  const QString conversationId = delta.conversationId.trimmed();
  const QString taskId = delta.taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty()) return false;
  if (!delta.toolCall || delta.toolCall->isEmpty()) return false;
  const std::optional<DmMessage> placeholder = findPlaceholder(conversationId, taskId);
  if (!m_terminalBarrier.acceptSequence(conversationId, ChatAgentReplySequenceLane::tool,
                                        authoritative ? std::nullopt : placeholder, delta.sequence, taskId)) {
    return false;
  }
  if (!authoritative) m_progression.seedFromPlaceholder(placeholder);
  const ChatAgentTaskProgressionInput input{.key = {conversationId, taskId},
                                            .status = QStringLiteral("processing"),
                                            .type = QStringLiteral("processing"),
                                            .occurredAt = occurredAt};
  if (!m_progression.acceptTask(input).accepted) return false;
  m_port.upsertMessage(buildAgentToolPlaceholder(delta, placeholder, occurredAt));
  return true;
}

ChatAgentTaskPersistence ChatStoreAgentTasks::applyTaskUpdate(const AgentTaskUpdatedEventData& update,
                                                              const Instant& occurredAt, bool authoritative) {
  using Route = ChatAgentTaskUpdateRoute;
  const QString conversationId = update.conversationId.trimmed();
  const QString taskId = update.taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty()) return ChatAgentTaskPersistence::none;
  const QList<DmMessage> messages = m_port.conversationMessages(conversationId);
  const std::optional<DmMessage> placeholder = findAgentTaskMessage(messages, taskId);
  if (!authoritative && m_terminalBarrier.rejectsTaskUpdate(conversationId, placeholder, taskId)) {
    return ChatAgentTaskPersistence::none;
  }
  const Route route = routeAgentTaskUpdate(update, isAgentTaskCancelled(messages, taskId));
  const QString status = specialisedAgentTaskUpdateStatus(route, update, placeholder);
  switch (route) {
    case Route::cancelling:
    case Route::cancelFailed:
    case Route::guidedQuestion:
      upsertPlaceholder(update, occurredAt, status);
      return persistenceOfSpecialisedUpdate(route, true);
    case Route::cancelled:
      finishPlaceholder(update, false, status, std::nullopt);
      return persistenceOfSpecialisedUpdate(route, true);
    case Route::toolApprovalRequested: {
      const std::optional<QString>& requestId = update.approvalRequestId;
      if (!requestId || requestId->trimmed().isEmpty()) return ChatAgentTaskPersistence::none;
      const std::optional<DmMessage> current =
          findMessage(conversationId, agentToolApprovalEventClientMessageId(taskId, *requestId));
      const std::optional<DmMessage> message =
          buildToolApprovalProcessEventMessage(update, current, occurredAt, status);
      if (message) m_port.upsertMessage(*message);
      return persistenceOfSpecialisedUpdate(route, message.has_value());
    }
    case Route::toolApprovalUpdated: {
      const std::optional<QString>& requestId = update.approvalRequestId;
      if (!requestId || requestId->trimmed().isEmpty()) return ChatAgentTaskPersistence::none;
      const std::optional<DmMessage> current =
          findMessage(conversationId, agentToolApprovalEventClientMessageId(taskId, *requestId));
      if (current) m_port.upsertMessage(resolvedToolApprovalProcessEventMessage(*current, update, status));
      return persistenceOfSpecialisedUpdate(route, current.has_value());
    }
    case Route::ignored: return ChatAgentTaskPersistence::none;
    case Route::lifecycle: break;
  }

  if (!authoritative) m_progression.seedFromPlaceholder(placeholder);
  const ChatAgentTaskProgressionDecision decision = m_progression.acceptTask(progressionInputOf(update, occurredAt));
  if (!decision.accepted) return ChatAgentTaskPersistence::none;
  switch (decision.phase) {
    case ChatAgentTaskPhase::waiting:
    case ChatAgentTaskPhase::queued:
    case ChatAgentTaskPhase::processing:
      upsertPlaceholder(update, occurredAt, QString(chatAgentTaskPhaseName(decision.phase)),
                        agentPhaseLiveRevision(decision.phase, occurredAt));
      break;
    case ChatAgentTaskPhase::awaitingFinal:
      upsertPlaceholder(update, occurredAt, QStringLiteral("completed"));
      finishProcessEventMessages(update, QStringLiteral("completed"), std::nullopt);
      break;
    case ChatAgentTaskPhase::terminal: {
      const ChatAgentTaskFinish finish = agentTaskFinishOf(update);
      finishPlaceholder(update, finish.failed, finish.status, finish.failedReasonCode);
      break;
    }
  }
  return persistenceOfLifecyclePhase(decision.phase, update);
}

std::optional<DmMessage> ChatStoreAgentTasks::findPlaceholder(const QString& conversationId,
                                                              const QString& taskId) const {
  return findAgentTaskMessage(m_port.conversationMessages(conversationId), taskId);
}

std::optional<DmMessage> ChatStoreAgentTasks::findMessage(const QString& conversationId,
                                                          const QString& clientMessageId) const {
  for (const DmMessage& message : m_port.conversationMessages(conversationId)) {
    if (message.clientMessageId() == clientMessageId) return message;
  }
  return std::nullopt;
}

void ChatStoreAgentTasks::upsertPlaceholder(const AgentTaskUpdatedEventData& update, const Instant& occurredAt,
                                            const QString& status, const std::optional<QString>& playbackLiveRevision) {
  const std::optional<DmMessage> placeholder =
      findPlaceholder(update.conversationId.trimmed(), update.taskId.trimmed());
  m_port.upsertMessage(buildAgentTaskPlaceholder(update, placeholder, occurredAt, status, playbackLiveRevision));
}

void ChatStoreAgentTasks::finishPlaceholder(const AgentTaskUpdatedEventData& update, bool failed, const QString& status,
                                            const std::optional<QString>& failedReasonCode) {
  const QString conversationId = update.conversationId.trimmed();
  const QString taskId = update.taskId.trimmed();
  markTerminal({conversationId, taskId});
  finishProcessEventMessages(update, status, failedReasonCode);
  const std::optional<DmMessage> placeholder = findPlaceholder(conversationId, taskId);
  if (!placeholder) return;
  const std::optional<DmMessage> finished =
      finishedAgentTaskPlaceholder(*placeholder, update, failed, status, failedReasonCode);
  if (finished) {
    m_port.upsertMessage(*finished);
    return;
  }
  m_port.replaceMessages(conversationId,
                         withoutAgentTaskPlaceholder(m_port.conversationMessages(conversationId), *placeholder));
}

void ChatStoreAgentTasks::finishProcessEventMessages(const AgentTaskUpdatedEventData& update, const QString& status,
                                                     const std::optional<QString>& failedReasonCode) {
  const QList<DmMessage> events =
      findAgentProcessEventMessages(m_port.conversationMessages(update.conversationId.trimmed()), update.taskId);
  for (const DmMessage& message : events) {
    m_port.upsertMessage(finishedAgentProcessEventMessage(message, update, status, failedReasonCode));
  }
}

void ChatStoreAgentTasks::markTerminal(const ChatAgentTaskKey& key) {
  m_terminalBarrier.markTerminal(key.conversationId, key.taskId);
  m_progression.markTerminal(key);
}

}  // namespace tovan
