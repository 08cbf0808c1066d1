/*
 * Converts agent task displays between JSON and structs, singly or as lists. The single read
 * throws on values of the wrong type; the list read builds on it, testing each element before and
 * after and swallowing its errors, so one bad element does not cost the others.
 */
#include "features/chat/model/chat_agent_task_display.h"

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

ChatAgentTaskDisplay ChatAgentTaskDisplay::fromJson(const JsonObject& json) {
  return {
      .taskId = strictString(json, jsonKey("task_id")),
      .conversationId = strictOptionalString(json, jsonKey("conversation_id")),
      .sourceMessageId = strictOptionalString(json, jsonKey("source_message_id")),
      .status = strictString(json, jsonKey("status")),
      .displaySnapshot = mapFromJson(json.value(jsonKey("display_snapshot"))),
      .displaySequence = strictNumber(json, jsonKey("display_sequence")),
  };
}

JsonObject ChatAgentTaskDisplay::toJson() const {
  return {
      {QStringLiteral("task_id"), taskId},
      {QStringLiteral("conversation_id"), toJsonValue(conversationId)},
      {QStringLiteral("source_message_id"), toJsonValue(sourceMessageId)},
      {QStringLiteral("status"), status},
      {QStringLiteral("display_snapshot"), toJsonValue(displaySnapshot)},
      {QStringLiteral("display_sequence"), displaySequence},
  };
}

// Kept elements stay in input order, and two with the same task id are both kept.
QList<ChatAgentTaskDisplay> ChatAgentTaskDisplay::listFromJson(const JsonValue& value) {
  QList<ChatAgentTaskDisplay> displays;
  if (!value.isArray()) return displays;
  const JsonArray& array = value.toArray();
  for (const JsonValue& element : array) {
    const auto json = mapFromJson(element);
    if (!json) continue;
    // Tested on the raw value because fromJson truncates: 2.5 would otherwise come out as a valid
    // 2.
    const JsonValue sequence = json->value(jsonKey("display_sequence"));
    if (!sequence.isInteger() || sequence.toInteger() < 0) continue;
    // This too must look at the raw value: after fromJson, a snapshot given as a text would be
    // none, just like a null one.
    const JsonValue snapshot = json->value(jsonKey("display_snapshot"));
    if (!snapshot.isAbsent() && !snapshot.isObject()) continue;
    try {
      ChatAgentTaskDisplay display = fromJson(*json);
      // Trimmed for the test only; the id is stored as fromJson read it.
      if (display.taskId.trimmed().isEmpty()) continue;
      if (display.status != QLatin1StringView("waiting") && display.status != QLatin1StringView("processing") &&
          display.status != QLatin1StringView("failed")) {
        continue;
      }
      displays.append(std::move(display));
    } catch (const TypeError&) {
    } catch (const FormatException&) {
    }
  }
  return displays;
}

JsonArray ChatAgentTaskDisplay::listToJson(const QList<ChatAgentTaskDisplay>& displays) {
  JsonArray array;
  for (const ChatAgentTaskDisplay& display : displays) array.append(display.toJson());
  return array;
}

}  // namespace tovan
