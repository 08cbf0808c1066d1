#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_conversation_list_item.h"

namespace tovan {

// One page of the conversation list.
struct ChatConversationsPage {
  QList<ChatConversationListItem> items;
  // The cursor of the next page; none on the last page.
  std::optional<QString> nextCursor;
  std::optional<qint64> page;
  std::optional<qint64> limit;
  std::optional<qint64> total;
  std::optional<qint64> totalPages;

  // "items" must be a list of objects; "next_cursor" a text or null; the counts numbers or null (truncated).
  // Throws TypeError, or the item reader's error.
  static ChatConversationsPage fromJson(const JsonObject& json);

  friend bool operator==(const ChatConversationsPage&, const ChatConversationsPage&) = default;
};

}  // namespace tovan
