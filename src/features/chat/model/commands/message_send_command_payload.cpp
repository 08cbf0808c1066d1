/*
 * Builds the data of a send command from the text, an optional agent context, attachments and
 * mentions. The constructor takes everything by value and moves it in, and toJson lets each nested
 * record write itself, then gathers the results under the command's keys.
 */
#include "features/chat/model/commands/message_send_command_payload.h"

#include "core/json/json_value.h"

namespace tovan {

MessageSendCommandPayload::MessageSendCommandPayload(QString conversationId, QString clientMessageId, QString content,
                                                     QString contentType,
                                                     std::optional<MessageAgentContext> agentContext,
                                                     QList<MessageAttachmentRef> attachments,
                                                     QList<MessageMentionTarget> mentions)
    : m_conversationId(std::move(conversationId)),
      m_clientMessageId(std::move(clientMessageId)),
      m_content(std::move(content)),
      m_contentType(std::move(contentType)),
      m_agentContext(std::move(agentContext)),
      m_attachments(std::move(attachments)),
      m_mentions(std::move(mentions)) {}

JsonObject MessageSendCommandPayload::toJson() const {
  JsonObject json{
      {QStringLiteral("conversation_id"), m_conversationId},
      {QStringLiteral("client_message_id"), m_clientMessageId},
      {QStringLiteral("content"), m_content},
      {QStringLiteral("content_type"), m_contentType},
  };
  // Without a context the key is left out entirely, not written as null.
  if (m_agentContext) json.insert(QLatin1StringView("agent_context"), m_agentContext->toJson());
  JsonArray attachments;
  for (const MessageAttachmentRef& attachment : m_attachments) attachments.append(attachment.toJson());
  // Written even when empty, so a plain text message still carries "attachments": [] and, below,
  // "mentions": [].
  json.insert(QLatin1StringView("attachments"), attachments);
  JsonArray mentions;
  // Mentions are written in list order, and duplicates are kept.
  for (const MessageMentionTarget& mention : m_mentions) mentions.append(mention.toJson());
  json.insert(QLatin1StringView("mentions"), mentions);
  return json;
}

}  // namespace tovan
