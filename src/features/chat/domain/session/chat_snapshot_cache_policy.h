#pragma once

#include <memory>

#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// What of a snapshot is stored: per conversation the newest server messages, plus every local pending or
// failed message; local "not_sent" messages are never stored.
//
// A policy remembers the lists it projected last, and copies of it share that memory: a conversation whose message
// list is the same shared list as at the last projection gets the same projected list again, so a save projects only
// the conversations that changed. Any thread may project; the memory is locked while it does.
class ChatSnapshotCachePolicy {
 public:
  static constexpr int kMaxServerMessagesPerConversation = 50;

  explicit ChatSnapshotCachePolicy(int maxServerMessagesPerConversation = kMaxServerMessagesPerConversation);

  int maxServerMessagesPerConversation() const { return m_maxServerMessagesPerConversation; }

  // The conversation list is kept as it is; each message list is trimmed.
  FriendDmSnapshot project(const FriendDmSnapshot& snapshot) const;
  // Lets go of the remembered lists (the session's messages), for this policy and its copies.
  void forgetProjections() const;
  // One message list trimmed as project trims it, without the memory; any thread.
  QList<DmMessage> projectMessages(const QList<DmMessage>& messages) const;

 private:
  struct Memo;

  int m_maxServerMessagesPerConversation;
  std::shared_ptr<Memo> m_memo;
};

}  // namespace tovan
