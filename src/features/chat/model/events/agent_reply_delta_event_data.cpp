/*
 * Reads one step of a streamed agent reply from JSON into a value struct. It keeps no state
 * between steps, so ordering them by sequence and joining their texts is left to the caller.
 */
#include "features/chat/model/events/agent_reply_delta_event_data.h"

#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

// Delta text and accumulated text are read independently: a step may carry either, both or
// neither, and an absent one stays unset instead of becoming empty.
AgentReplyDeltaEventData AgentReplyDeltaEventData::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, jsonKey("conversation_id")),
      .taskId = strictString(json, jsonKey("task_id")),
      .sequence = strictNumber(json, jsonKey("sequence")),
      .replyType = strictString(json, jsonKey("reply_type")),
      .streamPhase = strictString(json, jsonKey("stream_phase")),
      .deltaText = strictOptionalString(json, jsonKey("delta_text")),
      .accumulatedText = strictOptionalString(json, jsonKey("accumulated_text")),
      .sourceMessageId = strictOptionalString(json, jsonKey("source_message_id")),
      .toolCall = mapFromJson(json.value(jsonKey("tool_call"))),
  };
}

}  // namespace tovan
