/*
 * Cuts each conversation's messages down to what is written to the cache and reuses the previous
 * result for lists that have not changed. project takes the lock, looks every list up in the memo
 * and falls back to projectMessages on a miss. The entries it collects then replace the memo as a
 * whole, so the memo mirrors just the latest projection.
 */
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"

#include <QMutex>
#include <QMutexLocker>

#include "features/chat/domain/history/chat_history_reconciler.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

struct ChatSnapshotCachePolicy::Memo {
  struct Entry {
    // Held so that its data cannot be freed and reused by another list while it is remembered.
    QList<DmMessage> source;
    QList<DmMessage> projected;
  };
  QMutex mutex;
  QHash<QString, Entry> entries;
};

ChatSnapshotCachePolicy::ChatSnapshotCachePolicy(int maxServerMessagesPerConversation)
    : m_maxServerMessagesPerConversation(maxServerMessagesPerConversation), m_memo(std::make_shared<Memo>()) {}

FriendDmSnapshot ChatSnapshotCachePolicy::project(const FriendDmSnapshot& snapshot) const {
  const FriendDmSnapshot::MessagesByConversation& sources = snapshot.messagesByConversation();
  FriendDmSnapshot::MessagesByConversation projected;
  projected.reserve(sources.size());
  QHash<QString, Memo::Entry> entries;
  entries.reserve(sources.size());
  QMutexLocker lock(&m_memo->mutex);
  for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
    const auto known = m_memo->entries.constFind(it.key());
    // Sharing proves equal content without comparing messages. Empty lists match by size alone,
    // since they may have no data block to share.
    const bool same = known != m_memo->entries.cend() && known->source.size() == it.value().size() &&
                      (it.value().isEmpty() || known->source.isSharedWith(it.value()));
    QList<DmMessage> messages = same ? known->projected : projectMessages(it.value());
    projected.insert(it.key(), messages);
    entries.insert(it.key(), Memo::Entry{it.value(), std::move(messages)});
  }
  // The conversations no longer in the snapshot are forgotten with the rest of the last projection.
  m_memo->entries.swap(entries);
  // The old entries now sit in the local hash and are freed after the lock is released.
  lock.unlock();
  return snapshot.copyWith({.messagesByConversation = std::move(projected)});
}

void ChatSnapshotCachePolicy::forgetProjections() const {
  QHash<QString, Memo::Entry> forgotten;
  // Declared after forgotten, so the lock is released before the old lists are destroyed.
  QMutexLocker lock(&m_memo->mutex);
  m_memo->entries.swap(forgotten);
}

QList<DmMessage> ChatSnapshotCachePolicy::projectMessages(const QList<DmMessage>& source) const {
  // deduplicate answers the list in display order, so the server messages taken from it are sorted already.
  const QList<DmMessage> messages = ChatHistoryReconciler::deduplicate(source);
  QList<DmMessage> kept;
  QList<DmMessage> local;
  for (const DmMessage& message : messages) {
    const bool hasServerId = chat_message_fields::serverId(message).has_value();
    const ChatMessageDeliveryState state = chatMessageDeliveryStateFromWireValue(message.status());
    if (hasServerId) kept.append(message);
    // A message with a server id and a retryable failure enters both lists, so the cut below
    // cannot lose it. With a limit of 50 and 60 server messages whose oldest failed this way, 51
    // remain.
    if (state != ChatMessageDeliveryState::notSent &&
        (!hasServerId || state == ChatMessageDeliveryState::retryableFailure)) {
      local.append(message);
    }
  }
  if (kept.size() > m_maxServerMessagesPerConversation) {
    kept.remove(0, kept.size() - m_maxServerMessagesPerConversation);
  }
  kept.append(local);
  // Merges the messages held twice and puts the local ones back into display order.
  return ChatHistoryReconciler::deduplicate(kept);
}

}  // namespace tovan
