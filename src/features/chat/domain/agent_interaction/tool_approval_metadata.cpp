/*
 * Folds a task update into the approval map that the placeholder already holds, keeping stored
 * values that the update doesn't supply. Two statuses live side by side in the map: "status"
 * follows the task, while "tool_approval_status" follows the approval itself. The approval's
 * status is set first from the payload or the event type, and the end of the task may then
 * overwrite it, so the order of these steps matters.
 */
#include "features/chat/domain/agent_interaction/tool_approval_metadata.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using chat_message_fields::nonBlankTrimmed;

namespace {

const QLatin1StringView kToolApproval("tool_approval");
const QLatin1StringView kToolApprovalStatus("tool_approval_status");
const QLatin1StringView kOptions("options");

// A missing or blank value leaves the stored entry untouched, so a later update can't wipe a title
// or reason by omitting it.
void putNonBlankApprovalField(JsonObject& map, QLatin1StringView key, const std::optional<QString>& value) {
  if (std::optional<QString> trimmed = nonBlankTrimmed(value)) map.insert(QString(key), *trimmed);
}

}  // namespace

std::optional<JsonObject> toolApprovalMetadata(const AgentTaskUpdatedEventData* payload,
                                               const std::optional<JsonObject>& metadata, const QString& status,
                                               const QString& taskId) {
  const QString type = payload && payload->type ? payload->type->trimmed() : QString();
  const bool approvalEvent = type == QLatin1StringView("tool_approval_requested") ||
                             type == QLatin1StringView("tool_approval_resolved") ||
                             type == QLatin1StringView("tool_approval_expired");
  JsonObject approval = chat_message_fields::mapValue(metadata, kToolApproval).value_or(JsonObject());
  // Ordinary task updates go on only when an approval is already stored; an empty stored map
  // counts as none.
  if (!approvalEvent && approval.isEmpty()) return std::nullopt;

  approval.insert(QStringLiteral("task_id"), taskId);
  if (payload) {
    putNonBlankApprovalField(approval, QLatin1StringView("conversation_id"), payload->conversationId);
    putNonBlankApprovalField(approval, QLatin1StringView("approval_request_id"), payload->approvalRequestId);
    putNonBlankApprovalField(approval, QLatin1StringView("provider_request_id"), payload->providerRequestId);
    putNonBlankApprovalField(approval, QLatin1StringView("provider_type"), payload->providerType);
    putNonBlankApprovalField(approval, QLatin1StringView("title"), payload->title);
    putNonBlankApprovalField(approval, QLatin1StringView("body"), payload->body);
    putNonBlankApprovalField(approval, QLatin1StringView("tool_name"), payload->toolName);
    putNonBlankApprovalField(approval, QLatin1StringView("command_preview"), payload->commandPreview);
    putNonBlankApprovalField(approval, QLatin1StringView("risk_level"), payload->riskLevel);
    putNonBlankApprovalField(approval, QLatin1StringView("reason"), payload->reason);
    putNonBlankApprovalField(approval, QLatin1StringView("selected_decision"), payload->selectedDecision);
    putNonBlankApprovalField(approval, QLatin1StringView("client_action_id"), payload->clientActionId);
    putNonBlankApprovalField(approval, QLatin1StringView("resolved_at"), payload->resolvedAt);
    putNonBlankApprovalField(approval, QLatin1StringView("expires_at"), payload->expiresAt);
  }

  // Options are replaced as a whole when the update brings some. An update without them keeps the
  // stored list, and a first write without them stores an empty array.
  if (payload && !payload->options.isEmpty()) {
    JsonArray options;
    options.reserve(payload->options.size());
    for (const JsonObject& option : payload->options) options.append(option);
    approval.insert(QString(kOptions), options);
  } else if (!approval.contains(kOptions)) {
    approval.insert(QString(kOptions), JsonArray());
  }

  // The payload's own status wins over the one implied by the type. A "tool_approval_resolved"
  // update implies none, so without its own status the stored one stays.
  if (const std::optional<QString> own = nonBlankTrimmed(payload ? payload->toolApprovalStatus : std::nullopt)) {
    approval.insert(QString(kToolApprovalStatus), *own);
  } else if (type == QLatin1StringView("tool_approval_expired")) {
    approval.insert(QString(kToolApprovalStatus), QStringLiteral("expired"));
  } else if (type == QLatin1StringView("tool_approval_requested")) {
    approval.insert(QString(kToolApprovalStatus), QStringLiteral("pending"));
  }

  const QString taskStatus = status.trimmed();
  // A blank task status ends here, leaving the stored "status" as it was.
  if (taskStatus.isEmpty()) return approval;
  approval.insert(QStringLiteral("status"), taskStatus);
  // When the task ends through an update that is not about the approval, the approval takes over
  // the task's status. A "pending" approval becomes "failed" with a failed task, but stays
  // "pending" while the task status is, say, "running". Approval events are exempt, so the value
  // set above for them survives.
  if (!approvalEvent && (taskStatus == QLatin1StringView("completed") || taskStatus == QLatin1StringView("failed"))) {
    approval.insert(QString(kToolApprovalStatus), taskStatus);
  }
  return approval;
}

}  // namespace tovan
