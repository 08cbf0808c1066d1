/*
 * Reads and writes one page of chat history: its messages, agent task displays and the cursors to
 * the older and newer neighbours. Messages are read strictly, so a bad one fails the page, whereas
 * unusable task displays are dropped.
 */
#include "features/chat/data/chat_history_messages_page.h"

#include <QCborArray>

#include "features/chat/data/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

ChatHistoryMessagesPage ChatHistoryMessagesPage::fromJson(const QCborMap& json) {
  ChatHistoryMessagesPage page;
  const QCborValue items = json.value(key("items"));
  // A missing "items" is undefined and fails here too, but an empty array is valid and gives a
  // page without messages.
  if (!items.isArray()) throwTypeError(key("items"), key("a list"));
  const QCborArray itemArray = items.toArray();
  page.items.reserve(itemArray.size());
  for (const QCborValue& item : itemArray) {
    // One element that is not a map rejects the whole page, so no message goes missing unnoticed.
    if (!item.isMap()) throwTypeError(key("items"), key("a list of objects"));
    page.items.append(ChatHistoryMessageItem::fromJson(requiredMapFromJson(item)));
  }
  const QCborValue displays = json.value(key("agent_task_displays"));
  if (!displays.isUndefined() && !displays.isNull()) page.agentTaskDisplays = ChatAgentTaskDisplay::listFromJson(displays);
  page.olderCursor = strictOptionalString(json, key("older_cursor"));
  page.newerCursor = strictOptionalString(json, key("newer_cursor"));
  return page;
}

QCborMap ChatHistoryMessagesPage::toJson() const {
  QCborArray itemArray;
  for (const ChatHistoryMessageItem& item : items) itemArray.append(item.toJson());
  QCborMap json{
      {QStringLiteral("items"), itemArray},
      {QStringLiteral("agent_task_displays"), ChatAgentTaskDisplay::listToJson(agentTaskDisplays)},
  };
  // A cursor without a value is left out instead of written as null, while the two lists are
  // written even when empty.
  if (olderCursor) json.insert(QLatin1StringView("older_cursor"), *olderCursor);
  if (newerCursor) json.insert(QLatin1StringView("newer_cursor"), *newerCursor);
  return json;
}

}  // namespace tovan
