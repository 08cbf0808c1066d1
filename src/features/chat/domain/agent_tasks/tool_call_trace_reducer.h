#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"

namespace tovan {

// The text a tool-call row shows: the call's "summary"; else the streamed accumulated text; else the delta
// text; else the formatted "input" (phase input) or "output" (phase output), a text trimmed and any other
// value as JSON indented by two spaces; else the name ("Tool") and the phase word ("tool").
struct ToolCallDisplayTextResolver {
  static QString resolve(const std::optional<QString>& accumulatedText, const std::optional<QString>& deltaText,
                         const JsonObject& toolCall);
};

// Folds tool deltas into the rows of a placeholder. A tool call has one row per phase, keyed
// "<item_id>:<phase>" (else "<tool_call_id>:<phase>", else "<name>:<phase>:<sequence>"); a new row is
// appended, a row with a held id is replaced in its place.
class ToolCallTraceReducer {
 public:
  // The rows of the metadata keyed by their ids; a later row with a held id replaces the earlier one in place.
  static ToolCallTraceReducer fromMetadata(const std::optional<JsonObject>& metadata);

  // A delta with a sequence of 1 or more that is not above the last one is ignored.
  void apply(const std::optional<QString>& accumulatedText, const std::optional<QString>& deltaText, qint64 sequence,
             const JsonObject& toolCall);
  ToolCallTraceSnapshot snapshot() const;
  qint64 lastSequence() const { return m_lastSequence; }

  // A copy of the metadata (a new map for none) with "agent_tool_traces" set to the snapshot's rows.
  static JsonObject putSnapshotInMetadata(const std::optional<JsonObject>& metadata,
                                          const ToolCallTraceSnapshot& snapshot);

 private:
  void put(ToolCallTrace trace);

  QList<ToolCallTrace> m_traces;
  QHash<QString, qsizetype> m_indexById;
  qint64 m_lastSequence = 0;
};

}  // namespace tovan
