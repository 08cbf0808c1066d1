/*
 * Reads the JSON payload of a relationship change into a plain value struct in a single pass. Only
 * the conversation id and the target user id may be absent; the other texts go through the
 * required reader.
 */
#include "features/chat/model/events/agent_relationship_updated_event_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
// Wraps the literal without copying it. The view is valid only as long as the text, so pass string
// literals.
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

AgentRelationshipUpdatedEventData AgentRelationshipUpdatedEventData::fromJson(const JsonObject& json) {
  // Designated initializers must follow the declaration order of the struct, so a new field needs
  // the same position in both places.
  return {
      .agentConnectionId = requiredStringFromJson(json.value(key("agent_connection_id"))),
      .relationshipId = requiredStringFromJson(json.value(key("relationship_id"))),
      .revision = intFromJson(json.value(key("revision"))),
      .conversationId = stringFromJson(json.value(key("conversation_id"))),
      .occurredAt = Instant::parse(requiredStringFromJson(json.value(key("occurred_at")))),
      .relationshipType = requiredStringFromJson(json.value(key("relationship_type"))),
      .status = requiredStringFromJson(json.value(key("status"))),
      .reason = requiredStringFromJson(json.value(key("reason"))),
      .recoveryPath = requiredStringFromJson(json.value(key("recovery_path"))),
      .targetUserId = stringFromJson(json.value(key("target_user_id"))),
  };
}

}  // namespace tovan
