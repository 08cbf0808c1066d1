/*
 * Turns loosely typed JSON values into trimmed text, integers or indented JSON. The text reader is
 * the base: the optional text and the last resort of the integer reader build on it, so a change
 * to its trimming reaches both. The indented printer is separate and recursive.
 */
#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"

#include "core/json/json_text.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan::chat_agent_json {

namespace {

// The caller has already indented the line on which the value starts, so only members and the
// closing bracket are indented here: by 4 and 2 spaces at depth 1. Empty maps and lists skip both
// branches and are written compactly at the end.
void appendIndentedJsonValue(QString& out, const JsonValue& value, int depth) {
  const QString inner(2 * (depth + 1), QLatin1Char(' '));
  const QString outer(2 * depth, QLatin1Char(' '));
  if (value.isObject() && !value.toObject().isEmpty()) {
    out += QLatin1Char('{');
    bool first = true;
    for (const auto& [key, member] : value.toObject()) {
      // The key is written as a JSON text too, which quotes it and escapes what needs escaping.
      out += QLatin1StringView(first ? "\n" : ",\n") + inner + QString::fromUtf8(toJsonText(JsonValue(key))) +
             QLatin1StringView(": ");
      first = false;
      appendIndentedJsonValue(out, member, depth + 1);
    }
    out += QLatin1Char('\n') + outer + QLatin1Char('}');
    return;
  }
  if (value.isArray() && !value.toArray().isEmpty()) {
    out += QLatin1Char('[');
    bool first = true;
    for (const JsonValue& element : value.toArray()) {
      out += QLatin1StringView(first ? "\n" : ",\n") + inner;
      first = false;
      appendIndentedJsonValue(out, element, depth + 1);
    }
    out += QLatin1Char('\n') + outer + QLatin1Char(']');
    return;
  }
  out += QString::fromUtf8(toJsonText(value));
}

}  // namespace

QString text(const JsonValue& value) {
  if (value.isAbsent()) return QString();
  if (value.isString()) return value.toString().trimmed();
  return QString::fromUtf8(toJsonText(value)).trimmed();
}

std::optional<QString> optionalText(const JsonValue& value) {
  QString result = text(value);
  if (result.isEmpty()) return std::nullopt;
  return result;
}

std::optional<qint64> optionalInteger(const JsonValue& value) {
  if (value.isInteger()) return value.toInteger();
  if (value.isReal()) return chat_json::truncatedInteger(value);
  bool ok = false;
  // The flag tells a real 0 from a failure, which also returns 0. " 42 " gives 42; "4.5", "" and
  // numbers beyond 64 bits give none.
  const qint64 parsed = text(value).toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return parsed;
}

std::optional<JsonValue> presentValue(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  return value;
}

QString indentedJson(const JsonValue& value) {
  QString out;
  appendIndentedJsonValue(out, value, 0);
  return out;
}

}  // namespace tovan::chat_agent_json
