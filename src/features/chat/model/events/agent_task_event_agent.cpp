/*
 * Reads the agent part of a task event, for which AgentTaskUpdatedEventData::fromJson calls it
 * when an agent is present.
 */
#include "features/chat/model/events/agent_task_event_agent.h"

#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

// No key is required, so an empty object gives an agent with an empty avatar URL and everything
// else unset.
AgentTaskEventAgent AgentTaskEventAgent::fromJson(const JsonObject& json) {
  return {
      .id = strictOptionalString(json, jsonKey("id")),
      .connectionId = strictOptionalString(json, jsonKey("connection_id")),
      .displayName = strictOptionalString(json, jsonKey("display_name")),
      .remark = strictOptionalString(json, jsonKey("remark")),
      .source = strictOptionalString(json, jsonKey("source")),
      .avatarUrl = strictOptionalString(json, jsonKey("avatar_url")).value_or(QString()),
  };
}

}  // namespace tovan
