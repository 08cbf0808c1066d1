/*
 * Converts tool-call rows between JSON and typed values. Reading is forgiving: words are matched
 * without regard to case, and unrecognised ones become unknown instead of failing the row. Writing
 * goes through the same name functions that the status parser compares against, and fills in the
 * default id and name again if they were blanked in between. An unrecognised word is not kept: a
 * status "paused" is read as unknown and written back as "unknown".
 */
#include "features/chat/domain/agent_tasks/tool_call_trace.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"

namespace tovan {

ToolCallPhase ToolCallPhaseParser::fromValue(const JsonValue& value) {
  const QString word = chat_agent_json::text(value).toLower();
  if (word == QLatin1StringView("input")) return ToolCallPhase::input;
  if (word == QLatin1StringView("output")) return ToolCallPhase::output;
  return ToolCallPhase::unknown;
}

QLatin1StringView ToolCallPhaseParser::name(ToolCallPhase phase) {
  switch (phase) {
    case ToolCallPhase::input: return QLatin1StringView("input");
    case ToolCallPhase::output: return QLatin1StringView("output");
    case ToolCallPhase::unknown: break;
  }
  return QLatin1StringView("unknown");
}

ToolCallStatus ToolCallStatusParser::fromValue(const JsonValue& value) {
  const QString word = chat_agent_json::text(value).toLower();
  // Matching against name() keeps reading and writing on one spelling. A new status must be added
  // to this list as well as to name(), or it will be written but read back as unknown.
  for (const ToolCallStatus status : {ToolCallStatus::start, ToolCallStatus::running, ToolCallStatus::update,
                                      ToolCallStatus::completed, ToolCallStatus::failed}) {
    if (word == name(status)) return status;
  }
  return ToolCallStatus::unknown;
}

QLatin1StringView ToolCallStatusParser::name(ToolCallStatus status) {
  // There is no default label, so a compiler that checks enum switches can point out a status
  // missing here; unknown leaves the switch for the shared return below.
  switch (status) {
    case ToolCallStatus::start: return QLatin1StringView("start");
    case ToolCallStatus::running: return QLatin1StringView("running");
    case ToolCallStatus::update: return QLatin1StringView("update");
    case ToolCallStatus::completed: return QLatin1StringView("completed");
    case ToolCallStatus::failed: return QLatin1StringView("failed");
    case ToolCallStatus::unknown: break;
  }
  return QLatin1StringView("unknown");
}

ToolCallTrace ToolCallTrace::fromJson(const JsonObject& json) {
  using namespace chat_agent_json;
  ToolCallTrace trace;
  // Assigned only when there is text, so a missing or blank id leaves the member's default "tool"
  // standing; the name works the same way with "Tool".
  if (QString id = text(json.value(QLatin1StringView("id"))); !id.isEmpty()) trace.id = id;
  if (QString name = text(json.value(QLatin1StringView("name"))); !name.isEmpty()) trace.name = name;
  trace.phase = ToolCallPhaseParser::fromValue(json.value(QLatin1StringView("phase")));
  trace.status = ToolCallStatusParser::fromValue(json.value(QLatin1StringView("status")));
  trace.displayText = text(json.value(QLatin1StringView("display_text")));
  trace.summary = optionalText(json.value(QLatin1StringView("summary")));
  trace.input = chat_agent_json::presentValue(json.value(QLatin1StringView("input")));
  trace.output = chat_agent_json::presentValue(json.value(QLatin1StringView("output")));
  trace.cwd = optionalText(json.value(QLatin1StringView("cwd")));
  trace.durationMs = optionalInteger(json.value(QLatin1StringView("duration_ms")));
  trace.exitCode = optionalInteger(json.value(QLatin1StringView("exit_code")));
  return trace;
}

JsonObject ToolCallTrace::toJson() const {
  // Blankness is judged on the trimmed text, but a usable id or name is written as held. The
  // members are public, so they may have been blanked since construction.
  JsonObject json{
      {QStringLiteral("id"), id.trimmed().isEmpty() ? QStringLiteral("tool") : id},
      {QStringLiteral("name"), name.trimmed().isEmpty() ? QStringLiteral("Tool") : name},
      {QStringLiteral("phase"), ToolCallPhaseParser::name(phase)},
      {QStringLiteral("status"), ToolCallStatusParser::name(status)},
      {QStringLiteral("display_text"), displayText},
  };
  if (summary) json.insert(QStringLiteral("summary"), *summary);
  if (input) json.insert(QStringLiteral("input"), *input);
  if (output) json.insert(QStringLiteral("output"), *output);
  if (cwd) json.insert(QStringLiteral("cwd"), *cwd);
  // Presence decides, not the number: a duration or exit code of 0 is written, and only an unset
  // one leaves its key out.
  if (durationMs) json.insert(QStringLiteral("duration_ms"), *durationMs);
  if (exitCode) json.insert(QStringLiteral("exit_code"), *exitCode);
  return json;
}

}  // namespace tovan
