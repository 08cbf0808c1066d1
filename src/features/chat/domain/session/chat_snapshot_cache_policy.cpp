#include "features/chat/domain/session/chat_snapshot_cache_policy.h"

#include "features/chat/domain/history/chat_history_reconciler.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

FriendDmSnapshot ChatSnapshotCachePolicy::project(const FriendDmSnapshot& snapshot) const {
  FriendDmSnapshot::MessagesByConversation projected;
  for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
    // deduplicate answers the list in display order, so the server messages taken from it are sorted already.
    const QList<DmMessage> messages = ChatHistoryReconciler::deduplicate(it.value());
    QList<DmMessage> kept;
    QList<DmMessage> local;
    for (const DmMessage& message : messages) {
      const bool hasServerId = chat_message_fields::serverId(message).has_value();
      const ChatMessageDeliveryState state = chatMessageDeliveryStateFromWireValue(message.status());
      if (hasServerId) kept.append(message);
      if (state != ChatMessageDeliveryState::notSent &&
          (!hasServerId || state == ChatMessageDeliveryState::retryableFailure)) {
        local.append(message);
      }
    }
    if (kept.size() > m_maxServerMessagesPerConversation) {
      kept.remove(0, kept.size() - m_maxServerMessagesPerConversation);
    }
    kept.append(local);
    projected.insert(it.key(), ChatHistoryReconciler::deduplicate(kept));
  }
  return snapshot.copyWith({.messagesByConversation = std::move(projected)});
}

}  // namespace tovan
