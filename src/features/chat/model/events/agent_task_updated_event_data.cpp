/*
 * Reads a task change from JSON into a flat value struct, delegating the nested agent object to
 * AgentTaskEventAgent. Only three identifying and status texts are required; the many optional
 * ones stay unset when absent, so a consumer can tell which details an event carried. Nothing is
 * checked across fields, such as whether an approval status comes with a request id.
 */
#include "features/chat/model/events/agent_task_updated_event_data.h"

#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

AgentTaskUpdatedEventData AgentTaskUpdatedEventData::fromJson(const JsonObject& json) {
  // Read ahead of the other fields because the result is needed twice below, for the test and for
  // the conversion. An agent of the wrong type therefore throws before task_id is looked at.
  const auto agent = strictOptionalMap(json, jsonKey("agent"));
  // The order follows the struct's declaration, as designated initializers require. An absent
  // agent stays unset, whereas an empty agent object yields an agent without details. The times
  // resolved_at and expires_at are kept as text and not parsed, so a malformed time does not fail
  // here; code that uses them has to parse them and handle failure.
  return {
      .taskId = strictString(json, jsonKey("task_id")),
      .conversationId = strictString(json, jsonKey("conversation_id")),
      .status = strictString(json, jsonKey("status")),
      .questions = mapListFromJson(json.value(jsonKey("questions"))),
      .options = mapListFromJson(json.value(jsonKey("options"))),
      .agent = agent ? std::optional(AgentTaskEventAgent::fromJson(*agent)) : std::nullopt,
      .type = strictOptionalString(json, jsonKey("type")),
      .displayEventType = strictOptionalString(json, jsonKey("display_event_type")),
      .question = strictOptionalString(json, jsonKey("question")),
      .answerMessageId = strictOptionalString(json, jsonKey("answer_message_id")),
      .answerClientMessageId = strictOptionalString(json, jsonKey("answer_client_message_id")),
      .approvalRequestId = strictOptionalString(json, jsonKey("approval_request_id")),
      .providerRequestId = strictOptionalString(json, jsonKey("provider_request_id")),
      .providerType = strictOptionalString(json, jsonKey("provider_type")),
      .title = strictOptionalString(json, jsonKey("title")),
      .body = strictOptionalString(json, jsonKey("body")),
      .toolName = strictOptionalString(json, jsonKey("tool_name")),
      .commandPreview = strictOptionalString(json, jsonKey("command_preview")),
      .riskLevel = strictOptionalString(json, jsonKey("risk_level")),
      .reason = strictOptionalString(json, jsonKey("reason")),
      .toolApprovalStatus = strictOptionalString(json, jsonKey("tool_approval_status")),
      .selectedDecision = strictOptionalString(json, jsonKey("selected_decision")),
      .clientActionId = strictOptionalString(json, jsonKey("client_action_id")),
      .resolvedAt = strictOptionalString(json, jsonKey("resolved_at")),
      .expiresAt = strictOptionalString(json, jsonKey("expires_at")),
      .cancelStatus = strictOptionalString(json, jsonKey("cancel_status")),
      .cancelFailedReason = strictOptionalString(json, jsonKey("cancel_failed_reason")),
      .userId = strictOptionalString(json, jsonKey("user_id")),
      .sourceMessageId = strictOptionalString(json, jsonKey("source_message_id")),
      .origin = strictOptionalString(json, jsonKey("origin")),
      .connectionId = strictOptionalString(json, jsonKey("connection_id")),
      .resultMessageId = strictOptionalString(json, jsonKey("result_message_id")),
      .lastErrorCode = strictOptionalString(json, jsonKey("last_error_code")),
  };
}

}  // namespace tovan
