/*
 * Converts agent task displays between CBOR maps and structs, singly or as lists. Reading a single
 * map is strict and lets reader exceptions out, while reading a list drops the elements it can't
 * accept and keeps the rest in order. The list reader also checks values that the single reader
 * leaves alone, such as the status and the sign of the sequence.
 */
#include "features/chat/data/chat_agent_task_display.h"

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "features/chat/data/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

ChatAgentTaskDisplay ChatAgentTaskDisplay::fromJson(const QCborMap& json) {
  return {
      .taskId = strictString(json, key("task_id")),
      .conversationId = strictOptionalString(json, key("conversation_id")),
      .sourceMessageId = strictOptionalString(json, key("source_message_id")),
      .status = strictString(json, key("status")),
      .displaySnapshot = mapFromJson(json.value(key("display_snapshot"))),
      .displaySequence = strictNumber(json, key("display_sequence")),
  };
}

QCborMap ChatAgentTaskDisplay::toJson() const {
  return {
      {QStringLiteral("task_id"), taskId},
      {QStringLiteral("conversation_id"), toJsonValue(conversationId)},
      {QStringLiteral("source_message_id"), toJsonValue(sourceMessageId)},
      {QStringLiteral("status"), status},
      {QStringLiteral("display_snapshot"), toJsonValue(displaySnapshot)},
      {QStringLiteral("display_sequence"), displaySequence},
  };
}

QList<ChatAgentTaskDisplay> ChatAgentTaskDisplay::listFromJson(const QCborValue& value) {
  QList<ChatAgentTaskDisplay> displays;
  // A value that is absent, null or of another type gives an empty list, not an exception.
  if (!value.isArray()) return displays;
  const QCborArray array = value.toArray();
  for (const QCborValue& element : array) {
    const auto json = mapFromJson(element);
    if (!json) continue;
    const QCborValue sequence = json->value(key("display_sequence"));
    // Zero is accepted, while -1 and a CBOR double such as 2.0 drop the element.
    if (!sequence.isInteger() || sequence.toInteger() < 0) continue;
    const QCborValue snapshot = json->value(key("display_snapshot"));
    // A snapshot may be absent or null, but one of another type, such as a string, drops the whole
    // element.
    if (!snapshot.isUndefined() && !snapshot.isNull() && !snapshot.isMap()) continue;
    // A failure costs one element: if the second of three throws here, the first and third are
    // still returned.
    try {
      ChatAgentTaskDisplay display = fromJson(*json);
      // Trimming serves this test alone; an accepted id keeps its surrounding spaces.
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

QCborArray ChatAgentTaskDisplay::listToJson(const QList<ChatAgentTaskDisplay>& displays) {
  QCborArray array;
  for (const ChatAgentTaskDisplay& display : displays) array.append(display.toJson());
  return array;
}

}  // namespace tovan
