#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/events/agent_task_event_agent.h"

namespace tovan {

// Payload of "agent_task.updated": a change of an agent task.
struct AgentTaskUpdatedEventData {
  QString taskId;
  QString conversationId;
  QString status;
  QList<JsonObject> questions;
  QList<JsonObject> options;
  std::optional<AgentTaskEventAgent> agent;
  std::optional<QString> type;  // the agent event type: "queued", "cancelling", "tool_approval_requested", ...
  std::optional<QString> displayEventType;  // a dotted event name such as "task.dispatch.started"
  std::optional<QString> question;
  std::optional<QString> answerMessageId;
  std::optional<QString> answerClientMessageId;
  std::optional<QString> approvalRequestId;
  std::optional<QString> providerRequestId;
  std::optional<QString> providerType;
  std::optional<QString> title;
  std::optional<QString> body;
  std::optional<QString> toolName;
  std::optional<QString> commandPreview;
  std::optional<QString> riskLevel;
  std::optional<QString> reason;
  std::optional<QString> toolApprovalStatus;
  std::optional<QString> selectedDecision;
  std::optional<QString> clientActionId;
  std::optional<QString> resolvedAt;
  std::optional<QString> expiresAt;
  std::optional<QString> cancelStatus;
  std::optional<QString> cancelFailedReason;
  std::optional<QString> userId;
  std::optional<QString> sourceMessageId;
  std::optional<QString> origin;
  std::optional<QString> connectionId;
  std::optional<QString> resultMessageId;
  std::optional<QString> lastErrorCode;

  // Strict: "task_id", "conversation_id" and "status" texts; every other text key a text or null; "agent" an
  // object or null (TypeError otherwise). "questions" and "options" keep the objects of a list and read
  // anything else as empty.
  static AgentTaskUpdatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const AgentTaskUpdatedEventData&, const AgentTaskUpdatedEventData&) = default;
};

}  // namespace tovan
