/*
 * Reads the stored approval map into a typed record, writes it back, and derives from ids, options
 * and status whether the request can still be answered. Reading and writing spell the same keys
 * separately, so a field added on one side has to be added on the other. The status predicates
 * compare exactly, against lower-case words.
 */
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"
#include "features/chat/domain/messages/chat_message_fields.h"

namespace tovan {

using chat_agent_json::text;

namespace {

// Goes through the lenient text reader, so a number 42 under "task_id" reads as "42" and does not
// fail.
QString textOf(const JsonObject& json, const char* key) { return text(json.value(QLatin1StringView(key))); }

void putNonEmpty(JsonObject& json, const char* key, const QString& value) {
  if (!value.isEmpty()) json.insert(QString::fromLatin1(key), value);
}

}  // namespace

std::optional<ToolApprovalSnapshot> ToolApprovalSnapshot::fromMetadata(const std::optional<JsonObject>& metadata) {
  const std::optional<JsonObject> approval =
      chat_message_fields::mapValue(metadata, QLatin1StringView("tool_approval"));
  if (!approval) return std::nullopt;
  return fromJson(*approval);
}

ToolApprovalSnapshot ToolApprovalSnapshot::fromJson(const JsonObject& json) {
  ToolApprovalSnapshot snapshot;
  for (const JsonValue& element : json.value(QLatin1StringView("options")).toArray()) {
    // An entry that does not parse costs only itself; the others keep their order, and equal ones
    // are not merged.
    if (std::optional<ToolApprovalOption> option = ToolApprovalOption::fromJson(element)) {
      snapshot.options.append(*option);
    }
  }
  snapshot.taskId = textOf(json, "task_id");
  snapshot.conversationId = textOf(json, "conversation_id");
  snapshot.approvalRequestId = textOf(json, "approval_request_id");
  snapshot.providerRequestId = textOf(json, "provider_request_id");
  snapshot.providerType = textOf(json, "provider_type");
  snapshot.title = textOf(json, "title");
  snapshot.body = textOf(json, "body");
  snapshot.toolName = textOf(json, "tool_name");
  snapshot.commandPreview = textOf(json, "command_preview");
  snapshot.riskLevel = textOf(json, "risk_level");
  snapshot.reason = textOf(json, "reason");
  snapshot.selectedDecision = textOf(json, "selected_decision");
  snapshot.clientActionId = textOf(json, "client_action_id");
  snapshot.resolvedAt = textOf(json, "resolved_at");
  snapshot.expiresAt = textOf(json, "expires_at");
  // A map may carry both statuses, and the approval's own wins: "approved" beside a task status of
  // "processing" gives "approved". When both are blank, the member's initial "pending" stays.
  if (QString own = textOf(json, "tool_approval_status"); !own.isEmpty()) {
    snapshot.toolApprovalStatus = own;
  } else if (QString taskStatus = textOf(json, "status"); !taskStatus.isEmpty()) {
    snapshot.toolApprovalStatus = taskStatus;
  }
  return snapshot;
}

JsonObject ToolApprovalSnapshot::toJson() const {
  JsonObject json{{QStringLiteral("task_id"), taskId},
                  {QStringLiteral("conversation_id"), conversationId},
                  {QStringLiteral("approval_request_id"), approvalRequestId}};
  putNonEmpty(json, "provider_request_id", providerRequestId);
  putNonEmpty(json, "provider_type", providerType);
  putNonEmpty(json, "title", title);
  putNonEmpty(json, "body", body);
  putNonEmpty(json, "tool_name", toolName);
  putNonEmpty(json, "command_preview", commandPreview);
  putNonEmpty(json, "risk_level", riskLevel);
  putNonEmpty(json, "reason", reason);
  // A status that came from the task's "status" is written under this key as well, so reading the
  // result back finds it in the first branch. An empty status set by a caller would read back as
  // "pending".
  json.insert(QStringLiteral("tool_approval_status"), toolApprovalStatus);
  JsonArray optionList;
  for (const ToolApprovalOption& option : options) optionList.append(option.toJson());
  json.insert(QStringLiteral("options"), optionList);
  putNonEmpty(json, "selected_decision", selectedDecision);
  putNonEmpty(json, "client_action_id", clientActionId);
  putNonEmpty(json, "resolved_at", resolvedAt);
  putNonEmpty(json, "expires_at", expiresAt);
  return json;
}

// Tests for emptiness only; values read through fromJson are already trimmed, others have to be
// trimmed by whoever sets them.
bool ToolApprovalSnapshot::hasRequiredCommandIds() const {
  return !taskId.isEmpty() && !conversationId.isEmpty() && !approvalRequestId.isEmpty();
}

bool ToolApprovalSnapshot::isResolved() const {
  return toolApprovalStatus == QLatin1StringView("approved") || toolApprovalStatus == QLatin1StringView("denied") ||
         toolApprovalStatus == QLatin1StringView("resolved");
}

bool ToolApprovalSnapshot::isExpired() const { return toolApprovalStatus == QLatin1StringView("expired"); }

// The closing states are listed, not the open ones: an unlisted status such as "processing" still
// allows an answer. "completed" and "failed" can get here through fromJson's fallback to the
// task's status.
bool ToolApprovalSnapshot::canAnswer() const {
  return hasRequiredCommandIds() && !options.isEmpty() && !isResolved() && !isExpired() &&
         toolApprovalStatus != QLatin1StringView("completed") && toolApprovalStatus != QLatin1StringView("failed");
}

}  // namespace tovan
