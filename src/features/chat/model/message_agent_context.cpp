/*
 * Reads and writes a message's agent context as two JSON texts; the reader has no defaults, so a
 * missing key fails the read instead of giving an empty text.
 */
#include "features/chat/model/message_agent_context.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

MessageAgentContext MessageAgentContext::fromJson(const JsonObject& json) {
  return {
      .kind = strictString(json, QLatin1StringView("kind")),
      .conversationId = strictString(json, QLatin1StringView("conversation_id")),
  };
}

JsonObject MessageAgentContext::toJson() const {
  return {
      {QStringLiteral("kind"), kind},
      {QStringLiteral("conversation_id"), conversationId},
  };
}

}  // namespace tovan
