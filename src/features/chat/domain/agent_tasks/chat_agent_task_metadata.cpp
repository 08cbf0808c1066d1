/*
 * Lays one task write over a message's held metadata. The agent map is merged and stored first;
 * the guided-question and tool-approval writers then receive that merged metadata with the same
 * status and task id, and what they give is stored under keys of their own. All work is done on
 * copies, so nothing changes until the caller puts the returned map into a message.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_metadata.h"

#include "features/chat/domain/agent_interaction/guided_question_metadata.h"
#include "features/chat/domain/agent_interaction/tool_approval_metadata.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::nonBlankTrimmed;

namespace {

// Because blanks are skipped, an update cannot clear a key: with "last_error_code" held as "E1", a
// write without a code still ends with "E1".
void putNonBlank(JsonObject& map, QLatin1StringView key, const std::optional<QString>& value) {
  if (std::optional<QString> trimmed = nonBlankTrimmed(value)) map.insert(QString(key), *trimmed);
}

}  // namespace

JsonObject agentTaskMetadata(const std::optional<JsonObject>& metadata, const AgentTaskMetadataUpdate& update) {
  JsonObject result = metadata.value_or(JsonObject());
  JsonObject agent = chat_message_fields::mapValue(metadata, kAgent).value_or(JsonObject());
  const std::optional<AgentTaskEventAgent>& eventAgent = update.eventAgent;
  const AgentTaskUpdatedEventData* event = update.event;

  // Stored exactly as given, without the trimming the other texts get, so the caller must pass an
  // id it has already trimmed.
  agent.insert(QString(kTaskId), update.taskId);
  putNonBlank(agent, kTaskStatus, update.status);
  putNonBlank(agent, QLatin1StringView("origin"), update.origin);
  // The event agent's id wins and the update's own fills in when that one is blank: " " and "c1"
  // give "c1".
  putNonBlank(agent, QLatin1StringView("connection_id"),
              firstNonBlank({eventAgent ? eventAgent->connectionId : std::nullopt, update.connectionId}));
  putNonBlank(agent, kResultMessageId, update.resultMessageId);
  putNonBlank(agent, QLatin1StringView("last_error_code"), update.lastErrorCode);
  if (event) {
    putNonBlank(agent, QLatin1StringView("cancel_status"), event->cancelStatus);
    putNonBlank(agent, QLatin1StringView("cancel_failed_reason"), event->cancelFailedReason);
    putNonBlank(agent, kSourceMessageId, event->sourceMessageId);
    putNonBlank(agent, QLatin1StringView("client_action_id"), event->clientActionId);
  }
  if (update.lastActiveAt) agent.insert(QString(kLastActiveAt), update.lastActiveAt->toUtc().toIso8601());
  putNonBlank(agent, QLatin1StringView("task_live_revision"), update.playbackLiveRevision);
  if (eventAgent) {
    putNonBlank(agent, QLatin1StringView("id"), eventAgent->id);
    putNonBlank(agent, QLatin1StringView("display_name"), eventAgent->displayName);
    putNonBlank(agent, QLatin1StringView("remark"), eventAgent->remark);
    putNonBlank(agent, QLatin1StringView("avatar_url"), eventAgent->avatarUrl);
    putNonBlank(agent, QLatin1StringView("source"), eventAgent->source);
  }
  // Must precede the two writers below: they are handed `result` and would otherwise see the agent
  // map from before this write.
  result.insert(QString(kAgent), agent);

  if (std::optional<JsonObject> guided =
          guidedQuestionMetadata(update.guidedEvent, result, update.status, update.taskId)) {
    result.insert(QStringLiteral("guided_question"), *guided);
  }
  // Runs on metadata that already holds the new guided question; when no map comes back, a held
  // "tool_approval" stays as it was.
  if (std::optional<JsonObject> approval =
          toolApprovalMetadata(update.toolApprovalEvent, result, update.status, update.taskId)) {
    result.insert(QStringLiteral("tool_approval"), *approval);
  }
  return result;
}

}  // namespace tovan
