/*
 * Carries the data of one outgoing chat message from the caller to whatever sends the command. The
 * constructor takes every value at once and there are no setters, so toJson() works from the same
 * values that the accessors report.
 */
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "features/chat/model/commands/chat_command_payload.h"
#include "features/chat/model/message_agent_context.h"
#include "features/chat/model/message_attachment_ref.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

// "message.send" (sealed).
class MessageSendCommandPayload final : public ChatCommandPayload {
 public:
  static constexpr QLatin1StringView kCommand{"message.send"};

  // The first four arguments are required. Leaving out the rest gives a message with no agent
  // context and with empty attachment and mention lists.
  MessageSendCommandPayload(QString conversationId, QString clientMessageId, QString content, QString contentType,
                            std::optional<MessageAgentContext> agentContext = std::nullopt,
                            QList<MessageAttachmentRef> attachments = {}, QList<MessageMentionTarget> mentions = {});

  // "conversation_id", "client_message_id", "content", "content_type", "agent_context" (left out when none),
  // "attachments", "mentions".
  JsonObject toJson() const override;

  // The accessors return references into this object, so a caller that outlives the payload must
  // take a copy.
  const QString& conversationId() const { return m_conversationId; }
  const QString& clientMessageId() const { return m_clientMessageId; }
  const QString& content() const { return m_content; }
  const QString& contentType() const { return m_contentType; }
  const std::optional<MessageAgentContext>& agentContext() const { return m_agentContext; }
  const QList<MessageAttachmentRef>& attachments() const { return m_attachments; }
  const QList<MessageMentionTarget>& mentions() const { return m_mentions; }

 private:
  QString m_conversationId;
  QString m_clientMessageId;
  QString m_content;
  QString m_contentType;
  std::optional<MessageAgentContext> m_agentContext;
  QList<MessageAttachmentRef> m_attachments;
  QList<MessageMentionTarget> m_mentions;
};

}  // namespace tovan
