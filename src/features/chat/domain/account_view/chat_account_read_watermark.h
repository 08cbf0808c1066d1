#pragma once

#include <QString>
#include <optional>

namespace tovan {

// Up to where the account has read a conversation, as the last accepted read receipt told it.
struct ChatAccountReadWatermark {
  std::optional<QString> readThroughMessageId;
  std::optional<QString> firstUnreadMessageId;
  qint64 unreadCount = 0;
  qint64 unreadMentionCount = 0;
  qint64 stateVersion = 0;

  friend bool operator==(const ChatAccountReadWatermark&, const ChatAccountReadWatermark&) = default;
};

}  // namespace tovan
