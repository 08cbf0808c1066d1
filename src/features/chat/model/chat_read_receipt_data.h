#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The read state of a conversation after marking it read.
struct ChatReadReceiptData {
  QString conversationId;
  std::optional<QString> readThroughMessageId;
  std::optional<QString> firstUnreadMessageId;
  qint64 unreadCount = 0;
  qint64 unreadMentionCount = 0;
  qint64 stateVersion = 0;

  // Strict: all six keys must be present ("Missing read receipt field: " + key, in key order), then the values
  // are checked ("Invalid read receipt field: " + key): a non-empty conversation id, the message ids texts or
  // null, the counts and the version JSON integers of at least 0. Throws FormatException.
  static ChatReadReceiptData fromJson(const JsonObject& json);

  friend bool operator==(const ChatReadReceiptData&, const ChatReadReceiptData&) = default;
};

}  // namespace tovan
