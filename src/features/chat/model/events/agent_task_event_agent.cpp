#include "features/chat/model/events/agent_task_event_agent.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

AgentTaskEventAgent AgentTaskEventAgent::fromJson(const JsonObject& json) {
  return {
      .id = strictOptionalString(json, key("id")),
      .connectionId = strictOptionalString(json, key("connection_id")),
      .displayName = strictOptionalString(json, key("display_name")),
      .remark = strictOptionalString(json, key("remark")),
      .source = strictOptionalString(json, key("source")),
      .avatarUrl = strictOptionalString(json, key("avatar_url")).value_or(QString()),
  };
}

}  // namespace tovan
