#pragma once

#include <QString>

#include "core/time/instant.h"
#include "features/chat/domain/session/chat_session_end_reason.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// What a chat cache keeps when a session ends: per conversation the newest sent messages that have a server
// id, read-only, for a limited time.
struct ChatSessionCacheRetentionPolicy {
  qint64 maxAgeSeconds = 30 * 24 * 60 * 60;
  int maxMessagesPerConversation = 50;

  // The retained copy: per conversation the last maxMessagesPerConversation messages in display order among
  // those with a non-blank server id and a sent delivery state; conversations left without messages are
  // dropped. Each kept summary, in list order, shows its last kept message (its trimmed content, the old
  // preview when that is blank; its creation time) with no unread count and no mention. "updated_at" and
  // "retained_at" are now (UTC), "retention_reason" the reason's stored value.
  FriendDmSnapshot retain(const FriendDmSnapshot& snapshot, const Instant& now, ChatSessionEndReason reason) const;
  // A retained snapshot older than maxAgeSeconds; exactly that age is not expired. Never for one not retained.
  bool isExpired(const FriendDmSnapshot& snapshot, const Instant& now) const;
  // A copy without the retention fields.
  static FriendDmSnapshot unlock(const FriendDmSnapshot& snapshot);
};

// The state error of sending while the cache is restored read-only.
inline QString chatRetainedCacheReadOnlyMessage() {
  return QStringLiteral("聊天缓存正在只读恢复，服务端同步后才能发送。");
}

}  // namespace tovan
