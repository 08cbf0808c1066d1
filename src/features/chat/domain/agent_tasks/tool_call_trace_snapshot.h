#pragma once

#include <QList>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/agent_tasks/tool_call_trace.h"

namespace tovan {

// The tool-call rows of a task placeholder, in display order: the value of its metadata's
// "agent_tool_traces".
class ToolCallTraceSnapshot {
 public:
  QList<ToolCallTrace> traces;

  // The metadata's "agent_tool_traces"; empty without metadata.
  static ToolCallTraceSnapshot fromMetadata(const std::optional<JsonObject>& metadata);
  // One row per map of a list, other elements skipped; anything but a list reads as empty.
  static ToolCallTraceSnapshot fromJson(const JsonValue& value);
  JsonArray toJson() const;

  friend bool operator==(const ToolCallTraceSnapshot&, const ToolCallTraceSnapshot&) = default;
};

}  // namespace tovan
