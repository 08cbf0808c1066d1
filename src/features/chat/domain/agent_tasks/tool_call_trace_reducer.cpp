/*
 * Builds the display rows of tool calls from a stream of deltas. A reducer starts empty or from
 * the rows stored in metadata, apply turns each accepted delta into a complete row, and put
 * appends it or replaces the row with the same id. snapshot then hands out the rows, and
 * putSnapshotInMetadata writes them back. The list holds the order and the hash holds positions in
 * it, so both must change together.
 */
#include "features/chat/domain/agent_tasks/tool_call_trace_reducer.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

using chat_agent_json::optionalInteger;
using chat_agent_json::optionalText;
using chat_agent_json::text;

namespace {

QString formatValue(const JsonValue& value) {
  if (value.isAbsent()) return QString();
  if (value.isString()) return value.toString().trimmed();
  return chat_agent_json::indentedJson(value);
}

QString nameOf(const JsonObject& toolCall) {
  QString name = text(toolCall.value(QLatin1StringView("name")));
  return name.isEmpty() ? QStringLiteral("Tool") : name;
}

// With item_id "a1" and phase "output" the id is "a1:output", so later deltas of that phase land
// on the same row. Without either id, "grep" in phase "input" at sequence 7 gives "grep:input:7",
// so deltas with different sequences become separate rows.
QString traceId(const JsonObject& toolCall, qint64 sequence) {
  QString phaseWord = text(toolCall.value(QLatin1StringView("phase")));
  if (phaseWord.isEmpty()) phaseWord = QStringLiteral("tool");
  if (QString itemId = text(toolCall.value(QLatin1StringView("item_id"))); !itemId.isEmpty()) {
    return itemId + QLatin1Char(':') + phaseWord;
  }
  if (QString callId = text(toolCall.value(QLatin1StringView("tool_call_id"))); !callId.isEmpty()) {
    return callId + QLatin1Char(':') + phaseWord;
  }
  return nameOf(toolCall) + QLatin1Char(':') + phaseWord + QLatin1Char(':') + QString::number(sequence);
}

ToolCallStatus statusOf(const JsonObject& toolCall) {
  const std::optional<qint64> exitCode = optionalInteger(toolCall.value(QLatin1StringView("exit_code")));
  // A non-zero exit code outweighs the reported status: "completed" with exit code 2 is failed.
  // Code 0 proves nothing by itself, and the status word then decides.
  if (exitCode && *exitCode != 0) return ToolCallStatus::failed;
  return ToolCallStatusParser::fromValue(toolCall.value(QLatin1StringView("status")));
}

}  // namespace

QString ToolCallDisplayTextResolver::resolve(const std::optional<QString>& accumulatedText,
                                             const std::optional<QString>& deltaText, const JsonObject& toolCall) {
  if (QString summary = text(toolCall.value(QLatin1StringView("summary"))); !summary.isEmpty()) return summary;
  if (QString accumulated = accumulatedText.value_or(QString()).trimmed(); !accumulated.isEmpty()) return accumulated;
  if (QString delta = deltaText.value_or(QString()).trimmed(); !delta.isEmpty()) return delta;
  const QString phaseWord = text(toolCall.value(QLatin1StringView("phase"))).toLower();
  if (phaseWord == QLatin1StringView("input")) {
    // An input that formats to nothing, such as a blank string, falls through to the last line:
    // "grep" in phase "input" then shows "grep input".
    if (QString input = formatValue(toolCall.value(QLatin1StringView("input"))); !input.isEmpty()) return input;
  } else if (phaseWord == QLatin1StringView("output")) {
    if (QString output = formatValue(toolCall.value(QLatin1StringView("output"))); !output.isEmpty()) return output;
  }
  return nameOf(toolCall) + QLatin1Char(' ') + (phaseWord.isEmpty() ? QStringLiteral("tool") : phaseWord);
}

// Sequences are not stored with the rows, so a restored reducer starts at 0 and accepts any first
// delta.
ToolCallTraceReducer ToolCallTraceReducer::fromMetadata(const std::optional<JsonObject>& metadata) {
  ToolCallTraceReducer reducer;
  for (ToolCallTrace& trace : ToolCallTraceSnapshot::fromMetadata(metadata).traces) reducer.put(std::move(trace));
  return reducer;
}

void ToolCallTraceReducer::apply(const std::optional<QString>& accumulatedText, const std::optional<QString>& deltaText,
                                 qint64 sequence, const JsonObject& toolCall) {
  // After 4, a 4 or 3 is dropped and 6 is taken. A sequence of 0 or less skips this check and
  // leaves the mark alone, so unnumbered deltas are applied without blocking numbered ones.
  if (sequence >= 1 && m_lastSequence >= sequence) return;
  if (sequence > 0) m_lastSequence = sequence;
  // The row is built from this delta alone, not merged with the held one: a "cwd" sent earlier is
  // lost if the next delta of the same row omits it.
  ToolCallTrace trace;
  trace.id = traceId(toolCall, sequence);
  trace.name = nameOf(toolCall);
  trace.phase = ToolCallPhaseParser::fromValue(toolCall.value(QLatin1StringView("phase")));
  trace.status = statusOf(toolCall);
  trace.displayText = ToolCallDisplayTextResolver::resolve(accumulatedText, deltaText, toolCall);
  trace.summary = optionalText(toolCall.value(QLatin1StringView("summary")));
  trace.cwd = optionalText(toolCall.value(QLatin1StringView("cwd")));
  trace.input = chat_agent_json::presentValue(toolCall.value(QLatin1StringView("input")));
  trace.output = chat_agent_json::presentValue(toolCall.value(QLatin1StringView("output")));
  trace.durationMs = optionalInteger(toolCall.value(QLatin1StringView("duration_ms")));
  trace.exitCode = optionalInteger(toolCall.value(QLatin1StringView("exit_code")));
  put(std::move(trace));
}

void ToolCallTraceReducer::put(ToolCallTrace trace) {
  const auto held = m_indexById.constFind(trace.id);
  if (held != m_indexById.cend()) {
    m_traces[held.value()] = std::move(trace);
    return;
  }
  // The size before the append is the new row's index, and the id must be read before the trace is
  // moved away. Rows are never removed, so stored indexes stay valid.
  m_indexById.insert(trace.id, m_traces.size());
  m_traces.append(std::move(trace));
}

// Qt lists share their data until written to, so the snapshot is cheap and later deltas do not
// alter it.
ToolCallTraceSnapshot ToolCallTraceReducer::snapshot() const { return {m_traces}; }

JsonObject ToolCallTraceReducer::putSnapshotInMetadata(const std::optional<JsonObject>& metadata,
                                                       const ToolCallTraceSnapshot& snapshot) {
  JsonObject result = metadata.value_or(JsonObject());
  result.insert(QString(chat_metadata_keys::kAgentToolTraces), snapshot.toJson());
  return result;
}

}  // namespace tovan
