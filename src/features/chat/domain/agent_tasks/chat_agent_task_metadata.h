#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/events/agent_task_event_agent.h"

namespace tovan {

struct AgentTaskUpdatedEventData;

// What one write of a task message puts into its metadata. Payload pointers may be null.
struct AgentTaskMetadataUpdate {
  QString status;
  QString taskId;
  std::optional<QString> origin;
  std::optional<QString> connectionId;
  std::optional<QString> resultMessageId;
  std::optional<QString> lastErrorCode;
  // Gives "cancel_status", "cancel_failed_reason", "source_message_id" and "client_action_id".
  const AgentTaskUpdatedEventData* event = nullptr;
  // Gives "id", "display_name", "remark", "avatar_url", "source", and a "connection_id" of its own.
  std::optional<AgentTaskEventAgent> eventAgent;
  const AgentTaskUpdatedEventData* guidedEvent = nullptr;
  const AgentTaskUpdatedEventData* toolApprovalEvent = nullptr;
  std::optional<Instant> lastActiveAt;
  std::optional<QString> playbackLiveRevision;
};

// A copy of the metadata with the "agent" map written, then "guided_question" and "tool_approval" when their
// writers give a map. In the "agent" map every value is a trimmed text and a blank one leaves the key as it
// was ("task_id" is always written); held keys keep their places and new ones are appended in the order
// task_id, task_status, origin, connection_id, result_message_id, last_error_code, cancel_status,
// cancel_failed_reason, source_message_id, client_action_id, last_active_at (UTC), task_live_revision, id,
// display_name, remark, avatar_url, source.
JsonObject agentTaskMetadata(const std::optional<JsonObject>& metadata, const AgentTaskMetadataUpdate& update);

}  // namespace tovan
