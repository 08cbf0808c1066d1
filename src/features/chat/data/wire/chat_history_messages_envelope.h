#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_history_messages_page.h"

namespace tovan {

// The answer of the conversation messages listing: {"code", "data", "message"}.
struct ChatHistoryMessagesEnvelope {
  qint64 code = 0;
  std::optional<ChatHistoryMessagesPage> data;
  QString message;

  // "code" must be a number (truncated), "message" a text, "data" an object or null (TypeError otherwise).
  static ChatHistoryMessagesEnvelope fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const ChatHistoryMessagesEnvelope&, const ChatHistoryMessagesEnvelope&) = default;
};

}  // namespace tovan
