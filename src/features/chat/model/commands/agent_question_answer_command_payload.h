#pragma once

#include <QMap>
#include <QString>

#include "features/chat/model/commands/chat_command_payload.h"

namespace tovan {

// "agent_question.answer" (sealed). The client message id is a new UUID v4 for each answer.
class AgentQuestionAnswerCommandPayload final : public ChatCommandPayload {
 public:
  static constexpr QLatin1StringView kCommand{"agent_question.answer"};

  AgentQuestionAnswerCommandPayload(QString conversationId, QString taskId, QString clientMessageId, QString content,
                                    QMap<QString, QString> answers = {})
      : m_conversationId(std::move(conversationId)),
        m_taskId(std::move(taskId)),
        m_clientMessageId(std::move(clientMessageId)),
        m_content(std::move(content)),
        m_answers(std::move(answers)) {}

  // "conversation_id", "task_id", "client_message_id", "content", "answers" (question → answer text; left out
  // when empty).
  JsonObject toJson() const override;

  const QString& conversationId() const { return m_conversationId; }
  const QString& taskId() const { return m_taskId; }
  const QString& clientMessageId() const { return m_clientMessageId; }
  const QString& content() const { return m_content; }
  const QMap<QString, QString>& answers() const { return m_answers; }

 private:
  QString m_conversationId;
  QString m_taskId;
  QString m_clientMessageId;
  QString m_content;
  QMap<QString, QString> m_answers;
};

}  // namespace tovan
