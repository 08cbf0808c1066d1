/*
 * Repairs the messages of a restored snapshot, conversation by conversation, in three passes that
 * each work on the result of the one before: delivery states, agent anchors, then local outgoing
 * anchors with the display sort.
 */
#include "features/chat/domain/chat_restored_snapshot_reconciliation.h"

#include "features/chat/domain/chat_message_display_order.h"
#include "features/chat/domain/chat_message_sequence_reconciliation.h"

namespace tovan {

FriendDmSnapshot reconcileRestoredMessageDisplaySequences(const FriendDmSnapshot& snapshot,
                                                          const QString& currentUserId, const Instant& now) {
  // Taken once, so all conversations and the new updatedAt share the same moment.
  const Instant nowUtc = now.toUtc();
  FriendDmSnapshot::MessagesByConversation reconciled;
  bool changed = false;
  for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
    QList<DmMessage> messages = reconcileRestoredLocalOutgoingDeliveryStates(it.value(), currentUserId, nowUtc);
    messages = reconcileAgentDisplayAnchorSequences(messages);
    // Answers the list sorted for display.
    messages = reconcileLocalOutgoingDisplayAnchors(messages, currentUserId);
    if (messages != it.value()) changed = true;
    // Unchanged conversations are inserted too, because the copy replaces the whole map.
    reconciled.insert(it.key(), messages);
  }
  // Without a difference the old updatedAt stays as well.
  if (!changed) return snapshot;
  return snapshot.copyWith({.messagesByConversation = std::move(reconciled), .updatedAt = nowUtc});
}

}  // namespace tovan
