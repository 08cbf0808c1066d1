#pragma once

#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// What of a snapshot is stored: per conversation the newest server messages, plus every local pending or
// failed message; local "not_sent" messages are never stored.
class ChatSnapshotCachePolicy {
 public:
  static constexpr int kMaxServerMessagesPerConversation = 50;

  explicit ChatSnapshotCachePolicy(int maxServerMessagesPerConversation = kMaxServerMessagesPerConversation)
      : m_maxServerMessagesPerConversation(maxServerMessagesPerConversation) {}

  int maxServerMessagesPerConversation() const { return m_maxServerMessagesPerConversation; }

  // The conversation list is kept as it is; each message list is trimmed.
  FriendDmSnapshot project(const FriendDmSnapshot& snapshot) const;

 private:
  int m_maxServerMessagesPerConversation;
};

}  // namespace tovan
