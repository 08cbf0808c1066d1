#pragma once

#include <QHash>
#include <QString>

#include "features/chat/domain/history/chat_reconciliation_generation_token.h"

namespace tovan {

// Generation counters per request lane, so that a server answer that was overtaken while it was awaited drops
// itself. Invalidating a conversation moves every token of it, invalidating all moves every token. Conversation
// ids are trimmed; an absent entry counts as 0.
class ChatReconciliationGeneration {
 public:
  // A global token of the collection lane.
  ChatReconciliationGenerationToken captureGlobal() const;
  void invalidateCollection();
  // Raises the collection generation and captures the global token after it.
  ChatReconciliationGenerationToken beginCollection();
  // Overtakes the conversation's latest page and detail requests in flight.
  ChatReconciliationGenerationToken beginLatest(const QString& conversationId);
  // Overtakes the conversation's detail requests in flight, not its page loads: a detail brings no messages, so
  // a latest page it overtook would leave the conversation without them.
  ChatReconciliationGenerationToken beginDetail(const QString& conversationId);
  ChatReconciliationGenerationToken beginOlder(const QString& conversationId);
  void invalidateOlder(const QString& conversationId);
  void invalidateNewer(const QString& conversationId);
  // Raises the conversation generation and forgets the conversation's lane entries.
  void invalidateConversation(const QString& conversationId);
  // Raises the global generation and forgets every other entry.
  void invalidateAll();

  bool isCurrent(const ChatReconciliationGenerationToken& token) const;

 private:
  ChatReconciliationGenerationToken captureConversation(const QString& trimmedId,
                                                        ChatReconciliationRequestLane lane) const;
  const QHash<QString, qint64>* laneGenerations(ChatReconciliationRequestLane lane) const;

  qint64 m_globalGeneration = 0;
  qint64 m_collectionGeneration = 0;
  QHash<QString, qint64> m_conversationGenerations;
  QHash<QString, qint64> m_latestGenerations;
  QHash<QString, qint64> m_olderGenerations;
  QHash<QString, qint64> m_newerGenerations;
  QHash<QString, qint64> m_detailGenerations;
};

}  // namespace tovan
