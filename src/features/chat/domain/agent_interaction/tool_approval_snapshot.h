#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/agent_interaction/tool_approval_option.h"

namespace tovan {

// A tool-approval request as the approval card shows it: the "tool_approval" map of a process-event message.
// Every text is trimmed, empty when absent.
class ToolApprovalSnapshot {
 public:
  QString taskId;
  QString conversationId;
  QString approvalRequestId;
  QString providerRequestId;
  QString providerType;
  QString title;
  QString body;
  QString toolName;
  QString commandPreview;
  QString riskLevel;
  QString reason;
  // "pending", "approved", "denied", "resolved", "expired", or the task's "completed" or "failed".
  QString toolApprovalStatus = QStringLiteral("pending");
  QList<ToolApprovalOption> options;
  QString selectedDecision;
  QString clientActionId;
  QString resolvedAt;
  QString expiresAt;

  // The metadata's "tool_approval" map; none when it is not a map.
  static std::optional<ToolApprovalSnapshot> fromMetadata(const std::optional<JsonObject>& metadata);
  // Malformed options are dropped; the status is "tool_approval_status", else the task's "status", else
  // "pending".
  static ToolApprovalSnapshot fromJson(const JsonObject& json);
  // The map without "status"; the ids, "tool_approval_status" and "options" always, the rest when not empty.
  JsonObject toJson() const;

  // The answer command can name the task, its conversation and the request.
  bool hasRequiredCommandIds() const;
  // "approved", "denied" or "resolved".
  bool isResolved() const;
  bool isExpired() const;
  // Has its ids and an option, is neither resolved nor expired, and its task did not complete or fail.
  bool canAnswer() const;

  friend bool operator==(const ToolApprovalSnapshot&, const ToolApprovalSnapshot&) = default;
};

}  // namespace tovan
