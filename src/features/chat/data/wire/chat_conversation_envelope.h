#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_conversation_list_item.h"

namespace tovan {

// The answer carrying one conversation (detail, open, pin, group calls): {"code", "data", "message"}.
struct ChatConversationEnvelope {
  qint64 code = 0;
  std::optional<ChatConversationListItem> data;
  QString message;

  // "code" a number (truncated), "data" an object or null, "message" a text; TypeError otherwise.
  static ChatConversationEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const ChatConversationEnvelope&, const ChatConversationEnvelope&) = default;
};

}  // namespace tovan
