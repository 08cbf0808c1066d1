#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

// Readers of loosely typed values in agent metadata, shared by the tool-trace, tool-approval and
// guided-question records.
namespace tovan::chat_agent_json {

// The text form of a value, trimmed: "" for undefined and null, a text as is, anything else as compact JSON
// (3, 2.5, true, {"a":1}).
QString text(const JsonValue& value);
// text(), none when it is empty.
std::optional<QString> optionalText(const JsonValue& value);
// An integer as is; a real truncated; otherwise text() parsed as a decimal integer, none when that fails.
std::optional<qint64> optionalInteger(const JsonValue& value);
// The value, none when it is undefined or null.
std::optional<JsonValue> presentValue(const JsonValue& value);
// JSON text indented by two spaces per level.
QString indentedJson(const JsonValue& value);

}  // namespace tovan::chat_agent_json
