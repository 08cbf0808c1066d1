#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

struct AgentTaskUpdatedEventData;

// The "tool_approval" map of a task message after an update (payload null: a write without an event). None
// when the update is no approval event ("tool_approval_requested", "tool_approval_resolved",
// "tool_approval_expired") and the message has no approval yet. Non-blank payload fields replace stored ones;
// a request starts "pending", an expiry without a status of its own writes "expired", and a task that
// completes or fails ends an approval that is still open.
std::optional<JsonObject> toolApprovalMetadata(const AgentTaskUpdatedEventData* payload,
                                               const std::optional<JsonObject>& metadata, const QString& status,
                                               const QString& taskId);

}  // namespace tovan
