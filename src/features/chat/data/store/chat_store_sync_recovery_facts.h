#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/await_guard.h"
#include "core/time/instant.h"
#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/data/store/chat_store_conversation_list.h"
#include "features/chat/data/transport/chat_conversation_cursor_loader.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/history/chat_reconciliation_generation_token.h"
#include "features/chat/domain/sequence/chat_message_sequence_gap_token.h"
#include "features/chat/domain/sync/chat_sync_recovery_coordinator.h"
#include "features/chat/domain/sync/chat_sync_recovery_result.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/chat_conversation_list_item.h"
#include "features/chat/model/chat_history_message_item.h"
#include "features/chat/model/chat_history_messages_page.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class ChatApi;
class ChatRepositoryLifecycleGate;
class Clock;

// The facts step of the chat store's sync recovery: between two equal reads of the account's sync version it
// loads the first conversation page and the opened conversation's latest window, then merges what is still
// current into the snapshot, settles the outgoing messages and agent tasks the window shows, saves and emits,
// clears the sequence gaps of the merged conversation and reconciles the other conversations' pending sends.
// A recovery holds while the store's lifecycle token and its authority (token, session) stay current.
class ChatStoreSyncRecoveryFacts final : public QObject {
  Q_OBJECT
 public:
  // What the facts step needs from the store and its other collaborators.
  struct Port {
    // ---- The store ----
    std::function<FriendDmSnapshot()> snapshot;
    // Neither saves nor emits.
    std::function<void(FriendDmSnapshot snapshot)> replaceSnapshot;
    std::function<std::optional<QString>()> openedConversationId;
    std::function<QCoro::Task<void>()> persistAndEmit;
    // ---- The conversation list ----
    std::function<ChatStoreConversationList::FirstPageRequest()> beginFirstPage;
    std::function<QCoro::Task<ChatConversationCursorPage>(std::function<bool()> isActive)> loadFirstPage;
    std::function<QList<DmConversationSummary>(const QList<DmConversationSummary>& current, qint64 listMutationMark,
                                               const QList<ChatConversationListItem>& items,
                                               const std::optional<QString>& nextCursor)>
        mergeFirstPage;
    // ---- The history ----
    std::function<bool(const ChatReconciliationGenerationToken& token)> isCurrent;
    std::function<ChatReconciliationGenerationToken(const QString& conversationId)> beginLatest;
    std::function<QCoro::Task<ChatHistoryMessagesPage>(QString conversationId)> loadLatestWindow;
    std::function<ChatHistoryDataResult(const QString& conversationId, const ChatHistoryMessagesPage& page)>
        mergeLatestPage;
    std::function<void(const QString& conversationId, const QList<std::optional<qint64>>& sequences)> observeSequences;
    std::function<void(const QString& conversationId)> restartPaging;
    std::function<QList<ChatMessageSequenceGapToken>()> pendingGapTokens;
    std::function<void(const ChatMessageSequenceGapToken& token)> clearGapIfCurrent;
    // ---- The agent tasks ----
    std::function<ChatAgentTaskMutationGenerationToken(const QString& conversationId)> captureTaskMutations;
    std::function<void(const QString& conversationId, const QList<ChatAgentTaskDisplay>& displays, const Instant& at,
                       const ChatAgentTaskMutationGenerationToken& token)>
        restoreTaskDisplays;
    // ---- The outgoing messages ----
    std::function<QList<DmMessage>(const QString& conversationId)> capturePendingOutgoing;
    std::function<void(const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                       const QList<DmMessage>& captured)>
        confirmDurableFromHistory;
    std::function<void(const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                       const QList<DmMessage>& captured)>
        reconcilePendingFromHistory;
    // Refreshes the other conversations that still hold a pending send, skipping the one merged.
    std::function<QCoro::Task<void>(std::function<bool()> isActive, std::optional<QString> mergedConversationId)>
        reconcilePendingOutgoingAfterReconnect;
  };

  // The gate is the store's and outlives this.
  ChatStoreSyncRecoveryFacts(std::shared_ptr<ChatApi> api, Clock& clock, ChatRepositoryLifecycleGate& gate, Port port);
  ~ChatStoreSyncRecoveryFacts() override;

  // One recovery at a time; a call while one runs joins it. Canceled once the gate is closed. Never raises: a
  // failed read, load or merge ends the recovery, and what was applied before stays.
  QCoro::Task<ChatSyncRecoveryResult> recover();
  // A new token or session took over: a running recovery applies nothing more.
  void invalidateAuthority() { m_authority.advance(); }

 private:
  // What one recovery attempt loaded.
  struct Facts {
    QList<ChatConversationListItem> pageOneItems;
    std::optional<QString> nextCursor;
    qint64 listMutationMark = 0;
    ChatReconciliationGenerationToken collectionToken;
    std::optional<QString> conversationId;
    std::optional<ChatHistoryMessagesPage> latestPage;
    std::optional<ChatReconciliationGenerationToken> latestToken;
    std::optional<ChatAgentTaskMutationGenerationToken> taskMutationToken;
    std::optional<Instant> capturedAt;
    // The opened conversation's outgoing messages still pending before its latest page was asked for.
    QList<DmMessage> pendingOutgoing;
  };

  static QCoro::Task<qint64> readSyncVersion(std::shared_ptr<ChatApi> api);
  static QCoro::Task<void> loadFactsInto(AwaitGuard<ChatStoreSyncRecoveryFacts> guard,
                                         std::shared_ptr<std::optional<Facts>> facts, std::function<bool()> isActive);
  QCoro::Task<Facts> loadFacts(std::function<bool()> isActive);
  // The conversation whose latest window was merged.
  QCoro::Task<std::optional<QString>> applyFacts(Facts facts, std::function<bool()> isActive);
  Instant now() const;

  std::shared_ptr<ChatApi> m_api;
  Clock& m_clock;
  ChatRepositoryLifecycleGate& m_gate;
  Port m_port;
  ChatSyncRecoveryCoordinator m_coordinator;
  Generation m_authority;
};

}  // namespace tovan
