#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/chat_history_message_item.h"

namespace tovan {

// One page of a conversation's message history.
struct ChatHistoryMessagesPage {
  QList<ChatHistoryMessageItem> items;
  QList<ChatAgentTaskDisplay> agentTaskDisplays;
  std::optional<QString> olderCursor;
  std::optional<QString> newerCursor;

  // "items" must be a list of objects and the cursors texts or null (TypeError otherwise); an item that does
  // not read fails the page.
  static ChatHistoryMessagesPage fromJson(const JsonObject& json);
  // Leaves out the cursors that are none.
  JsonObject toJson() const;

  friend bool operator==(const ChatHistoryMessagesPage&, const ChatHistoryMessagesPage&) = default;
};

}  // namespace tovan
