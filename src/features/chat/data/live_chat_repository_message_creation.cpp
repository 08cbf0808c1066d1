#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Applies a "message.created" fact: identity matching, upsert, summary, sequence observation.
bool LiveChatRepository::Private::handleMessageCreated(const MessageCreatedEventData& event) {
  Q_UNUSED(event);
  return false;
}

// Observes a conversation's sequences; a gap requests sync recovery.
void LiveChatRepository::Private::observeConversationSequenceBatch(const QString& conversationId,
                                                                   const QList<std::optional<qint64>>& sequences) {
  sequenceTracker.observeBatch(conversationId, sequences);
}

void LiveChatRepository::Private::observeSnapshotMessageSequences(const FriendDmSnapshot& observed) {
  const FriendDmSnapshot::MessagesByConversation& messages = observed.messagesByConversation();
  for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
    QList<std::optional<qint64>> sequences;
    sequences.reserve(it.value().size());
    for (const DmMessage& message : it.value()) sequences.append(message.conversationSeq());
    observeConversationSequenceBatch(it.key(), sequences);
  }
}

}  // namespace tovan
