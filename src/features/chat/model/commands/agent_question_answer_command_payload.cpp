/*
 * Builds the data of a question answer command, nesting the answers in an object of their own.
 */
#include "features/chat/model/commands/agent_question_answer_command_payload.h"

namespace tovan {

JsonObject AgentQuestionAnswerCommandPayload::toJson() const {
  JsonObject json{
      {QStringLiteral("conversation_id"), m_conversationId},
      {QStringLiteral("task_id"), m_taskId},
      {QStringLiteral("client_message_id"), m_clientMessageId},
      {QStringLiteral("content"), m_content},
  };
  if (!m_answers.isEmpty()) {
    JsonObject answers;
    // QMap iterates in key order, so the answers are inserted sorted by question, not in the order
    // they were added.
    for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it) answers.insert(it.key(), it.value());
    json.insert(QLatin1StringView("answers"), answers);
  }
  return json;
}

}  // namespace tovan
