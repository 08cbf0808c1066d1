#include "features/chat/model/events/agent_reply_delta_event_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

AgentReplyDeltaEventData AgentReplyDeltaEventData::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, key("conversation_id")),
      .taskId = strictString(json, key("task_id")),
      .sequence = strictNumber(json, key("sequence")),
      .replyType = strictString(json, key("reply_type")),
      .streamPhase = strictString(json, key("stream_phase")),
      .deltaText = strictOptionalString(json, key("delta_text")),
      .accumulatedText = strictOptionalString(json, key("accumulated_text")),
      .sourceMessageId = strictOptionalString(json, key("source_message_id")),
      .toolCall = mapFromJson(json.value(key("tool_call"))),
  };
}

}  // namespace tovan
