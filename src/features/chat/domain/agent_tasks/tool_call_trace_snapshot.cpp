/*
 * Reads and writes the list of tool-call rows held in a placeholder's metadata, leaving each row's
 * own conversion to ToolCallTrace. List order is kept both ways, and nothing is merged here: rows
 * with equal ids stay separate until ToolCallTraceReducer folds them.
 */
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

ToolCallTraceSnapshot ToolCallTraceSnapshot::fromMetadata(const std::optional<JsonObject>& metadata) {
  return fromJson(chat_message_fields::valueOf(metadata, chat_metadata_keys::kAgentToolTraces));
}

ToolCallTraceSnapshot ToolCallTraceSnapshot::fromJson(const JsonValue& value) {
  ToolCallTraceSnapshot snapshot;
  for (const JsonValue& element : value.toArray()) {
    if (element.isObject()) snapshot.traces.append(ToolCallTrace::fromJson(element.toObject()));
  }
  return snapshot;
}

JsonArray ToolCallTraceSnapshot::toJson() const {
  JsonArray rows;
  rows.reserve(traces.size());
  for (const ToolCallTrace& trace : traces) rows.append(trace.toJson());
  return rows;
}

}  // namespace tovan
