/*
 * Holds the answer to a tool approval request and turns it into the command's data. The approval
 * request id says which request is answered, and the client action id identifies this answer.
 * Nothing changes after construction, so the envelope's shared const payload gives the same JSON
 * on each call.
 */
#pragma once

#include <QString>

#include "features/chat/model/commands/chat_command_payload.h"

namespace tovan {

// "agent_tool_approval.answer" (sealed). The client action id is a new UUID v4 for each answer.
class AgentToolApprovalAnswerCommandPayload final : public ChatCommandPayload {
 public:
  // Has to be a member of this name, because ChatCommandEnvelope::of takes the command name from
  // Payload::kCommand.
  static constexpr QLatin1StringView kCommand{"agent_tool_approval.answer"};

  // The parameters share one type, so the compiler does not notice two swapped arguments; their
  // order is that of the keys in toJson.
  AgentToolApprovalAnswerCommandPayload(QString conversationId, QString taskId, QString approvalRequestId,
                                        QString clientActionId, QString decision)
      : m_conversationId(std::move(conversationId)),
        m_taskId(std::move(taskId)),
        m_approvalRequestId(std::move(approvalRequestId)),
        m_clientActionId(std::move(clientActionId)),
        m_decision(std::move(decision)) {}

  // "conversation_id", "task_id", "approval_request_id", "client_action_id", "decision".
  JsonObject toJson() const override {
    return {{QStringLiteral("conversation_id"), m_conversationId},
            {QStringLiteral("task_id"), m_taskId},
            {QStringLiteral("approval_request_id"), m_approvalRequestId},
            {QStringLiteral("client_action_id"), m_clientActionId},
            {QStringLiteral("decision"), m_decision}};
  }

  const QString& conversationId() const { return m_conversationId; }
  const QString& taskId() const { return m_taskId; }
  const QString& approvalRequestId() const { return m_approvalRequestId; }
  const QString& clientActionId() const { return m_clientActionId; }
  const QString& decision() const { return m_decision; }

 private:
  QString m_conversationId;
  QString m_taskId;
  QString m_approvalRequestId;
  QString m_clientActionId;
  QString m_decision;
};

}  // namespace tovan
