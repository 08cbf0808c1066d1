#include "features/chat/model/events/agent_task_updated_event_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

AgentTaskUpdatedEventData AgentTaskUpdatedEventData::fromJson(const JsonObject& json) {
  const auto agent = strictOptionalMap(json, key("agent"));
  return {
      .taskId = strictString(json, key("task_id")),
      .conversationId = strictString(json, key("conversation_id")),
      .status = strictString(json, key("status")),
      .questions = mapListFromJson(json.value(key("questions"))),
      .options = mapListFromJson(json.value(key("options"))),
      .agent = agent ? std::optional(AgentTaskEventAgent::fromJson(*agent)) : std::nullopt,
      .type = strictOptionalString(json, key("type")),
      .displayEventType = strictOptionalString(json, key("display_event_type")),
      .question = strictOptionalString(json, key("question")),
      .answerMessageId = strictOptionalString(json, key("answer_message_id")),
      .answerClientMessageId = strictOptionalString(json, key("answer_client_message_id")),
      .approvalRequestId = strictOptionalString(json, key("approval_request_id")),
      .providerRequestId = strictOptionalString(json, key("provider_request_id")),
      .providerType = strictOptionalString(json, key("provider_type")),
      .title = strictOptionalString(json, key("title")),
      .body = strictOptionalString(json, key("body")),
      .toolName = strictOptionalString(json, key("tool_name")),
      .commandPreview = strictOptionalString(json, key("command_preview")),
      .riskLevel = strictOptionalString(json, key("risk_level")),
      .reason = strictOptionalString(json, key("reason")),
      .toolApprovalStatus = strictOptionalString(json, key("tool_approval_status")),
      .selectedDecision = strictOptionalString(json, key("selected_decision")),
      .clientActionId = strictOptionalString(json, key("client_action_id")),
      .resolvedAt = strictOptionalString(json, key("resolved_at")),
      .expiresAt = strictOptionalString(json, key("expires_at")),
      .cancelStatus = strictOptionalString(json, key("cancel_status")),
      .cancelFailedReason = strictOptionalString(json, key("cancel_failed_reason")),
      .userId = strictOptionalString(json, key("user_id")),
      .sourceMessageId = strictOptionalString(json, key("source_message_id")),
      .origin = strictOptionalString(json, key("origin")),
      .connectionId = strictOptionalString(json, key("connection_id")),
      .resultMessageId = strictOptionalString(json, key("result_message_id")),
      .lastErrorCode = strictOptionalString(json, key("last_error_code")),
  };
}

}  // namespace tovan
