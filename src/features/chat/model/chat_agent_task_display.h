#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The display state of an agent task restored from history.
struct ChatAgentTaskDisplay {
  QString taskId;
  std::optional<QString> conversationId;
  std::optional<QString> sourceMessageId;
  QString status;
  std::optional<JsonObject> displaySnapshot;
  qint64 displaySequence = 0;

  // "task_id" and "status" must be texts and "display_sequence" a number (truncated), else TypeError;
  // "conversation_id" and "source_message_id" a text or null.
  static ChatAgentTaskDisplay fromJson(const JsonObject& json);
  JsonObject toJson() const;

  // The usable displays of a list: elements that are not objects, whose "display_sequence" is not an integer
  // of at least 0, whose "display_snapshot" is neither null nor an object, that fail to read, whose task id
  // is blank or whose status is not "waiting", "processing" or "failed" are dropped. Anything but a list
  // gives an empty list.
  static QList<ChatAgentTaskDisplay> listFromJson(const JsonValue& value);
  static JsonArray listToJson(const QList<ChatAgentTaskDisplay>& displays);

  friend bool operator==(const ChatAgentTaskDisplay&, const ChatAgentTaskDisplay&) = default;
};

}  // namespace tovan
