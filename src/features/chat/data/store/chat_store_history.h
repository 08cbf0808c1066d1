#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/data/store/chat_repository_history_pagination.h"
#include "features/chat/domain/history/chat_reconciliation_generation.h"
#include "features/chat/domain/sequence/chat_message_sequence_tracker.h"
#include "features/chat/model/chat_history_messages_page.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class ChatApi;

// The chat store's message history: the paging of each conversation's history, the single-flight older loads
// per conversation, the generations that drop overtaken answers, and the conversation sequences whose gaps ask
// for sync recovery.
class ChatStoreHistory {
 public:
  // What the history needs from the store.
  struct Port {
    // Whether the store's lifecycle gate is open.
    std::function<bool()> isOpen;
    // The conversation's messages; empty when it has none.
    std::function<QList<DmMessage>(const QString& conversationId)> conversationMessages;
    // Replaces the conversation's messages (observing their sequences), saves and emits.
    std::function<QCoro::Task<void>(QString conversationId, QList<DmMessage> messages)> replaceMessages;
    std::function<void()> requestSyncRecovery;
  };

  ChatStoreHistory(std::shared_ptr<ChatApi> api, Port port);
  ~ChatStoreHistory();
  ChatStoreHistory(const ChatStoreHistory&) = delete;
  ChatStoreHistory& operator=(const ChatStoreHistory&) = delete;

  // ---- Paging ----
  ChatHistoryRuntimeState stateFor(const QString& conversationId) const;
  // The next older page, one load per conversation at a time.
  QCoro::Task<ChatHistoryLoadResult> loadOlder(QString conversationId);
  QCoro::Task<ChatHistoryMessagesPage> loadLatestWindow(QString conversationId) const;
  // The latest page merged after the conversation's current messages; the paging starts again from it.
  ChatHistoryDataResult mergeLatestPage(const QString& conversationId, const ChatHistoryMessagesPage& page);
  // A latest page replaces the paging: older and newer answers in flight are dropped and running loads
  // forgotten.
  void restartPaging(const QString& conversationId);
  // The conversation's list changed outside paging.
  void updateLoadedMessageIds(const QString& conversationId, const QList<DmMessage>& messages);
  // Running loads of the conversation are forgotten (its generation moved).
  void invalidateLoads(const QString& conversationId);
  // Forgets the conversation's paging and its running loads.
  void clearConversation(const QString& conversationId);
  // Forgets every paging state and running load.
  void clearLoads();

  // ---- Generations ----
  // Every answer the store waits for carries a token taken here; a later request or invalidation makes it stale.
  ChatReconciliationGenerationToken beginCollection() { return m_generation.beginCollection(); }
  ChatReconciliationGenerationToken beginLatest(const QString& conversationId) {
    return m_generation.beginLatest(conversationId);
  }
  ChatReconciliationGenerationToken beginDetail(const QString& conversationId) {
    return m_generation.beginDetail(conversationId);
  }
  ChatReconciliationGenerationToken captureGlobal() const { return m_generation.captureGlobal(); }
  bool isCurrent(const ChatReconciliationGenerationToken& token) const { return m_generation.isCurrent(token); }
  // Answers for the conversation list in flight go stale.
  void invalidateCollection() { m_generation.invalidateCollection(); }
  // Answers for the conversation in flight go stale.
  void invalidateConversation(const QString& conversationId) { m_generation.invalidateConversation(conversationId); }
  // Every answer in flight goes stale.
  void invalidateAll() { m_generation.invalidateAll(); }

  // ---- Sequences ----
  // A gap requests sync recovery.
  ChatMessageSequenceObservation observeSequence(const QString& conversationId, std::optional<qint64> sequence);
  void observeSequences(const QString& conversationId, const QList<std::optional<qint64>>& sequences);
  void observeSnapshotSequences(const FriendDmSnapshot& snapshot);
  // The gaps waiting for recovery, as tokens; a gap is cleared only when no newer one replaced it.
  QList<ChatMessageSequenceGapToken> pendingGapTokens() const;
  void clearGapIfCurrent(const ChatMessageSequenceGapToken& token);
  void clearSequences();

 private:
  Port m_port;
  ChatHistoryPaginationCoordinator m_pagination;
  ChatReconciliationGeneration m_generation;
  std::unique_ptr<ChatRepositoryHistoryPagination> m_loads;
  ChatMessageSequenceTracker m_sequences;
};

}  // namespace tovan
