#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Applies a server status change of an outgoing message.
void LiveChatRepository::Private::handleMessageStatusUpdated(const MessageStatusUpdatedEventData& payload,
                                                             const Instant& occurredAt) {
  Q_UNUSED(payload);
  Q_UNUSED(occurredAt);
}

// Arms the acknowledgement watchdog again for restored messages still sending.
void LiveChatRepository::Private::restoreOutgoingAckWatchdogs(const Instant& at) { Q_UNUSED(at); }

// The conversation's outgoing messages still waiting for the server, before a history load.
QList<DmMessage> LiveChatRepository::Private::capturePendingOutgoingMessages(const QString& conversationId) const {
  Q_UNUSED(conversationId);
  return {};
}

// Marks captured messages that the latest page holds as durably sent.
void LiveChatRepository::Private::confirmDurableOutgoingFromHistory(const QString& conversationId,
                                                                    const QList<ChatHistoryMessageItem>& items,
                                                                    const QList<DmMessage>& captured) {
  Q_UNUSED(conversationId);
  Q_UNUSED(items);
  Q_UNUSED(captured);
}

// Resolves captured pending messages against the merged latest page.
void LiveChatRepository::Private::reconcilePendingOutgoingFromHistory(const QString& conversationId,
                                                                      const QList<ChatHistoryMessageItem>& items,
                                                                      const QList<DmMessage>& captured) {
  Q_UNUSED(conversationId);
  Q_UNUSED(items);
  Q_UNUSED(captured);
}

}  // namespace tovan
