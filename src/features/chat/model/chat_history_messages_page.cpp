/*
 * Converts one page of message history between JSON and its record. Items and task displays are
 * read by their own types and the cursors by the shared strict reader, and an exception from one
 * of them leaves fromJson before a page is returned. Writing goes the other way with the same
 * keys.
 */
#include "features/chat/model/chat_history_messages_page.h"

#include "core/json/json_key.h"
#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

ChatHistoryMessagesPage ChatHistoryMessagesPage::fromJson(const JsonObject& json) {
  ChatHistoryMessagesPage page;
  const JsonValue& items = json.value(jsonKey("items"));
  // A missing or null "items" fails here too, since neither is an array; an empty list passes and
  // gives a page without items.
  if (!items.isArray()) throwTypeError(jsonKey("items"), jsonKey("a list"));
  const JsonArray& itemArray = items.toArray();
  page.items.reserve(itemArray.size());
  for (const JsonValue& item : itemArray) {
    // This check has to come before requiredMapFromJson, which would turn a non-object into an
    // empty object and hide the error.
    if (!item.isObject()) throwTypeError(jsonKey("items"), jsonKey("a list of objects"));
    page.items.append(ChatHistoryMessageItem::fromJson(requiredMapFromJson(item)));
  }
  const JsonValue& displays = json.value(jsonKey("agent_task_displays"));
  // Absent or null leaves the display list empty, and toJson then writes the key with that empty
  // list instead of leaving it out.
  if (!displays.isAbsent()) page.agentTaskDisplays = ChatAgentTaskDisplay::listFromJson(displays);
  page.olderCursor = strictOptionalString(json, jsonKey("older_cursor"));
  page.newerCursor = strictOptionalString(json, jsonKey("newer_cursor"));
  return page;
}

JsonObject ChatHistoryMessagesPage::toJson() const {
  JsonArray itemArray;
  for (const ChatHistoryMessageItem& item : items) itemArray.append(item.toJson());
  JsonObject json{
      {QStringLiteral("items"), itemArray},
      {QStringLiteral("agent_task_displays"), ChatAgentTaskDisplay::listToJson(agentTaskDisplays)},
  };
  if (olderCursor) json.insert(QLatin1StringView("older_cursor"), *olderCursor);
  if (newerCursor) json.insert(QLatin1StringView("newer_cursor"), *newerCursor);
  return json;
}

}  // namespace tovan
