/*
 * Runs three clean-up passes over every conversation's messages in parallel and rebuilds the
 * snapshot only if a list came out different. Whether something changed is told by list sharing
 * instead of a second comparison: a worker leaves an unchanged list alone, so it still shares its
 * data with the stored one. The blocking map returns after all workers end, which keeps the
 * captured references valid.
 */
#include "features/chat/domain/session/chat_restored_snapshot_reconciliation.h"

#include <QtConcurrent/QtConcurrentMap>

#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

namespace tovan {

FriendDmSnapshot reconcileRestoredMessageDisplaySequences(const FriendDmSnapshot& snapshot,
                                                          const QString& currentUserId, const Instant& now) {
  const Instant nowUtc = now.toUtc();
  const FriendDmSnapshot::MessagesByConversation& stored = snapshot.messagesByConversation();
  struct Conversation {
    QString id;
    QList<DmMessage> messages;
  };
  QList<Conversation> conversations;
  conversations.reserve(stored.size());
  for (auto it = stored.cbegin(); it != stored.cend(); ++it) conversations.append({it.key(), it.value()});
  // Conversations are independent: each is cleaned up on a worker.
  QtConcurrent::blockingMap(conversations, [&currentUserId, &nowUtc](Conversation& conversation) {
    QList<DmMessage> messages =
        reconcileRestoredLocalOutgoingDeliveryStates(conversation.messages, currentUserId, nowUtc);
    messages = reconcileAgentDisplayAnchorSequences(messages);
    // Answers the list sorted for display.
    messages = reconcileLocalOutgoingDisplayAnchors(messages, currentUserId);
    // Assigning an equal list would break the sharing that the changed test below relies on.
    if (messages != conversation.messages) conversation.messages = std::move(messages);
  });
  FriendDmSnapshot::MessagesByConversation reconciled;
  reconciled.reserve(conversations.size());
  bool changed = false;
  for (Conversation& conversation : conversations) {
    // Must run before the move on the next line, which takes the list away.
    changed = changed || !conversation.messages.isSharedWith(stored.value(conversation.id));
    reconciled.insert(conversation.id, std::move(conversation.messages));
  }
  if (!changed) return snapshot;
  return snapshot.copyWith({.messagesByConversation = std::move(reconciled), .updatedAt = nowUtc});
}

}  // namespace tovan
