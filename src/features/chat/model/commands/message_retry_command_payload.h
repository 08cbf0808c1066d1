/*
 * Holds the ids needed to retry a message and turns them into the command's data. The content is
 * not part of it: the message is named by its id alone. The fields stay as constructed, so the
 * envelope can share the payload as const.
 */
#pragma once

#include <QString>

#include "features/chat/model/commands/chat_command_payload.h"

namespace tovan {

// "message.retry" (in clear): retries a failed message that already has a server id.
class MessageRetryCommandPayload final : public ChatCommandPayload {
 public:
  // ChatCommandEnvelope::of takes the command name from here.
  static constexpr QLatin1StringView kCommand{"message.retry"};

  // The message id comes before the client message id; both are plain texts, so a swap would
  // compile and put each under the other's key.
  MessageRetryCommandPayload(QString conversationId, QString messageId, QString clientMessageId)
      : m_conversationId(std::move(conversationId)),
        m_messageId(std::move(messageId)),
        m_clientMessageId(std::move(clientMessageId)) {}

  // "conversation_id", "message_id", "client_message_id".
  JsonObject toJson() const override {
    return {{QStringLiteral("conversation_id"), m_conversationId},
            {QStringLiteral("message_id"), m_messageId},
            {QStringLiteral("client_message_id"), m_clientMessageId}};
  }

  const QString& conversationId() const { return m_conversationId; }
  const QString& messageId() const { return m_messageId; }
  const QString& clientMessageId() const { return m_clientMessageId; }

 private:
  QString m_conversationId;
  QString m_messageId;
  QString m_clientMessageId;
};

}  // namespace tovan
