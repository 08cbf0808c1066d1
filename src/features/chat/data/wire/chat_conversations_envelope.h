#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/data/wire/chat_conversations_page.h"

namespace tovan {

// The answer of the conversation list: {"code", "data", "message"}.
struct ChatConversationsEnvelope {
  qint64 code = 0;
  std::optional<ChatConversationsPage> data;
  QString message;

  // Checks "code" (a JSON integer), then "data" (absent, null or an object), then "message" (a text); throws
  // FormatException "conversation envelope code must be an integer", "… data must be an object" or
  // "… message must be a string".
  static ChatConversationsEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const ChatConversationsEnvelope&, const ChatConversationsEnvelope&) = default;
};

}  // namespace tovan
