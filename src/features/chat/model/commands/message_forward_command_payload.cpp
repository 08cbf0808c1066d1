/*
 * Builds the data of a forward command, with both id lists as arrays in their given order; an
 * empty list is still written, as an empty array.
 */
#include "features/chat/model/commands/message_forward_command_payload.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

JsonObject MessageForwardCommandPayload::toJson() const {
  return {
      {QStringLiteral("target_conversation_ids"), chat_json::toJsonArray(m_targetConversationIds)},
      {QStringLiteral("source_message_ids"), chat_json::toJsonArray(m_sourceMessageIds)},
      {QStringLiteral("mode"), m_mode},
      {QStringLiteral("client_message_id"), m_clientMessageId},
  };
}

}  // namespace tovan
