/*
 * Decides from up to four status-like fields whether an update reports a cancellation, and builds
 * the command that asks for one. Each field is normalized and matched against fixed words; a field
 * that says nothing passes the question to the next, so the order of the checks is part of the
 * result.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_cancellation.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/commands/agent_task_cancel_command_payload.h"
#include "features/chat/model/commands/chat_command_envelope.h"

namespace tovan {

namespace {

std::optional<QString> normalizedValue(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return chat_message_fields::normalized(*text);
}

// An absent word and an unknown one both give none, which the classifier takes as a reason to look
// at the next field.
ChatAgentTaskCancellation fromValueWords(const std::optional<QString>& word) {
  if (!word) return ChatAgentTaskCancellation::none;
  if (*word == QLatin1StringView("cancelled") || *word == QLatin1StringView("canceled")) {
    return ChatAgentTaskCancellation::cancelled;
  }
  if (*word == QLatin1StringView("cancel_failed")) return ChatAgentTaskCancellation::cancelFailed;
  return ChatAgentTaskCancellation::none;
}

ChatAgentTaskCancellation fromEventWords(const std::optional<QString>& word) {
  if (!word) return ChatAgentTaskCancellation::none;
  if (*word == QLatin1StringView("agent_task.cancelled") || *word == QLatin1StringView("agent_task.canceled")) {
    return ChatAgentTaskCancellation::cancelled;
  }
  if (*word == QLatin1StringView("agent_task.cancel_failed")) return ChatAgentTaskCancellation::cancelFailed;
  // Unprefixed words count here too: "agent_task.canceled" and "canceled" both give cancelled.
  return fromValueWords(word);
}

}  // namespace

ChatAgentTaskCancellation classifyAgentTaskCancellation(const ChatAgentTaskCancellationFields& fields) {
  if (const auto byType = fromValueWords(normalizedValue(fields.type)); byType != ChatAgentTaskCancellation::none) {
    return byType;
  }
  const std::optional<QString> cancelStatus = normalizedValue(fields.cancelStatus);
  // Only in this field does "failed" mean that the cancellation failed; as a type or status it
  // gives none. With a cancel status of "failed" and a status of "cancelled", the result is
  // cancelFailed, because this check comes first.
  if (cancelStatus == QLatin1StringView("failed")) return ChatAgentTaskCancellation::cancelFailed;
  if (const auto byCancelStatus = fromValueWords(cancelStatus); byCancelStatus != ChatAgentTaskCancellation::none) {
    return byCancelStatus;
  }
  if (const auto byEvent = fromEventWords(normalizedValue(fields.displayEventType));
      byEvent != ChatAgentTaskCancellation::none) {
    return byEvent;
  }
  return fromValueWords(normalizedValue(fields.status));
}

ChatCommandEnvelope agentTaskCancelCommand(const QString& conversationId, const QString& taskId,
                                           const QString& clientActionId) {
  return ChatCommandEnvelope::of(AgentTaskCancelCommandPayload(conversationId, taskId, clientActionId));
}

}  // namespace tovan
