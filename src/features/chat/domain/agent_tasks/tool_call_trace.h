#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

enum class ToolCallPhase { input, output, unknown };
enum class ToolCallStatus { start, running, update, completed, failed, unknown };

struct ToolCallPhaseParser {
  // "input" or "output" in any letter case; anything else unknown.
  static ToolCallPhase fromValue(const JsonValue& value);
  static QLatin1StringView name(ToolCallPhase phase);
};

struct ToolCallStatusParser {
  // "start", "running", "update", "completed", "failed" in any letter case; anything else unknown.
  static ToolCallStatus fromValue(const JsonValue& value);
  static QLatin1StringView name(ToolCallStatus status);
};

// One row of an agent's tool-call trace, as kept in a task placeholder's "agent_tool_traces".
class ToolCallTrace {
 public:
  QString id = QStringLiteral("tool");
  QString name = QStringLiteral("Tool");
  ToolCallPhase phase = ToolCallPhase::unknown;
  ToolCallStatus status = ToolCallStatus::unknown;
  QString displayText;
  std::optional<QString> summary;
  std::optional<JsonValue> input;   // stored unchanged
  std::optional<JsonValue> output;  // stored unchanged
  std::optional<QString> cwd;
  std::optional<qint64> durationMs;
  std::optional<qint64> exitCode;

  // Lenient: texts trimmed ("tool" and "Tool" for a blank id and name), integers from numbers or decimal text.
  static ToolCallTrace fromJson(const JsonObject& json);
  // "id", "name", "phase", "status", "display_text", then the optional keys that are present.
  JsonObject toJson() const;

  friend bool operator==(const ToolCallTrace&, const ToolCallTrace&) = default;
};

}  // namespace tovan
