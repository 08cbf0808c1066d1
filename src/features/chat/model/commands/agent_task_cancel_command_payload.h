/*
 * Holds the ids of a task cancel request and turns them into the command's data. They are moved in
 * at construction and have no setters, so an envelope can share the payload as const and call
 * toJson when the frame is built.
 */
#pragma once

#include <QString>

#include "features/chat/model/commands/chat_command_payload.h"

namespace tovan {

// "agent_task.cancel" (sealed). The client action id is a new UUID v4 for each cancel request.
class AgentTaskCancelCommandPayload final : public ChatCommandPayload {
 public:
  // ChatCommandEnvelope::of reads this name from the payload type, and the envelope then decides
  // by it whether the data is sealed.
  static constexpr QLatin1StringView kCommand{"agent_task.cancel"};

  // The ids are stored as given; an empty one is written as an empty text, not left out.
  AgentTaskCancelCommandPayload(QString conversationId, QString taskId, QString clientActionId)
      : m_conversationId(std::move(conversationId)),
        m_taskId(std::move(taskId)),
        m_clientActionId(std::move(clientActionId)) {}

  // "conversation_id", "task_id", "client_action_id".
  JsonObject toJson() const override {
    return {{QStringLiteral("conversation_id"), m_conversationId},
            {QStringLiteral("task_id"), m_taskId},
            {QStringLiteral("client_action_id"), m_clientActionId}};
  }

  const QString& conversationId() const { return m_conversationId; }
  const QString& taskId() const { return m_taskId; }
  const QString& clientActionId() const { return m_clientActionId; }

 private:
  QString m_conversationId;
  QString m_taskId;
  QString m_clientActionId;
};

}  // namespace tovan
