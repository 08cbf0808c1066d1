#pragma once

// The shared state and the private operations of LiveChatRepository. Each section belongs to one group of
// operations and is defined in the source file its comment names.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/await_guard.h"
#include "core/async/one_shot.h"
#include "core/network/operations/account_operation_coordinator.h"
#include "core/network/operations/account_operation_store.h"
#include "core/time/clock.h"
#include "core/time/instant.h"
#include "features/chat/data/store/chat_conversation_list_reconciler.h"
#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/data/store/chat_repository_history_pagination.h"
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_store_account_view.h"
#include "features/chat/data/store/chat_store_agent_tasks.h"
#include "features/chat/data/store/chat_store_conversation_list.h"
#include "features/chat/data/store/chat_store_destructive_operations.h"
#include "features/chat/data/store/chat_store_groups.h"
#include "features/chat/data/store/chat_store_history.h"
#include "features/chat/data/store/chat_store_outgoing_delivery.h"
#include "features/chat/data/store/chat_store_pending_operations.h"
#include "features/chat/data/store/chat_store_session_retention.h"
#include "features/chat/data/store/chat_store_sync_recovery.h"
#include "features/chat/data/store/chat_store_sync_recovery_facts.h"
#include "features/chat/data/store/chat_stored_messages_loader.h"
#include "features/chat/data/store/chat_text_draft_repository.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_conversation_cursor_loader.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/domain/account_view/chat_account_view_version_tracker.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_restoration.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_update_route.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"
#include "features/chat/domain/history/chat_reconciliation_generation.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_ack_watchdog.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "features/chat/domain/sequence/chat_message_sequence_observation.h"
#include "features/chat/domain/sequence/chat_message_sequence_tracker.h"
#include "features/chat/domain/sync/chat_sync_recovery_coordinator.h"
#include "features/chat/domain/sync/chat_sync_recovery_retry_backoff.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/chat_conversation_list_item.h"
#include "features/chat/model/chat_history_message_item.h"
#include "features/chat/model/chat_history_messages_page.h"
#include "features/chat/model/chat_read_receipt_data.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/events/message_status_updated_event_data.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/chat/model/message_agent_context.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

class Clock;
class ChatRepositoryPersistenceLifecycle;

class LiveChatRepository::Private {
 public:
  Private(LiveChatRepository* owner, LiveChatRepositoryDependencies dependencies);
  ~Private();

  LiveChatRepository* const q;
  Clock& clock;

  // ---- State (live_chat_repository.cpp builds it) ----
  QString currentUserId;
  std::shared_ptr<ChatApi> api;
  std::unique_ptr<ChatWebSocketClient> socketClient;
  std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository;
  std::shared_ptr<ChatRepositoryPersistenceLifecycle> persistence;
  // Before the collaborators, which hold it: built before them and gone after them.
  ChatRepositoryLifecycleGate lifecycleGate;
  // The collaborators that own a group of the store's state and the operations on it.
  std::unique_ptr<ChatStoreConversationList> conversationList;
  std::unique_ptr<ChatStoreGroups> groups;
  std::unique_ptr<ChatStoreDestructiveOperations> destructiveOperations;
  std::unique_ptr<ChatStoreHistory> history;
  std::unique_ptr<ChatStoreAccountView> accountView;
  std::unique_ptr<ChatStoreOutgoingDelivery> outgoing;
  std::unique_ptr<ChatStoreAgentTasks> agentTasks;
  std::unique_ptr<ChatStorePendingOperations> pendingOperations;
  std::unique_ptr<ChatStoreSyncRecovery> syncRecovery;
  std::unique_ptr<ChatStoreSyncRecoveryFacts> syncRecoveryFacts;
  std::unique_ptr<ChatStoreSessionRetention> retention;
  // Reads the stored messages the restored snapshot left on disk, conversation by conversation.
  std::unique_ptr<ChatStoredMessagesLoader> storedMessages;
  // The snapshot stream is the snapshots() signal; closed once the store is disposed.
  bool snapshotStreamClosed = false;
  QMetaObject::Connection realtimeSubscription;
  QMetaObject::Connection connectionStateSubscription;
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  std::optional<QString> openedConversationId;
  std::optional<QString> foregroundConversationId;
  bool bootstrapped = false;
  bool retainedCacheReadOnly = false;
  bool hasConnectedOnce = false;
  // After a fact, a copy of its conversation's list is made for the next one (see
  // prepareConversationMessageCopy), once the frame that shows the fact is done.
  std::unique_ptr<ClockTimer> messageListCopyTimer;
  QString messageListCopyConversationId;

  Instant now() const;
  // The conversation's messages in the snapshot; empty when it has none.
  QList<DmMessage> conversationMessages(const QString& conversationId) const;
  std::optional<DmConversationSummary> summaryFor(const QString& conversationId) const;
  void setConversations(QList<DmConversationSummary> conversations);

  // ---- Construction, bootstrap, conversation-level operations (live_chat_repository.cpp) ----
  QCoro::Task<void> bootstrap();
  QCoro::Task<void> restoreStoredSnapshot(ChatRepositoryLifecycleToken token);
  void subscribeToSocket();

  // ---- Snapshot persistence (live_chat_repository_snapshot_persistence.cpp) ----
  void emitSnapshot();
  QCoro::Task<void> persistAndEmit();
  void emitAndSchedulePersistence();
  void applyAgentTaskPersistence(ChatAgentTaskPersistence decision);
  QCoro::Task<void> refreshConversations(bool persist = true);
  void replaceConversationMessages(const QString& conversationId, QList<DmMessage> messages);
  void replaceConversationMessages(const FriendDmSnapshot::MessagesByConversation& lists);
  // Checks and indexes a long list of the conversation on a worker and, while the snapshot still holds that list,
  // tells this thread's upserts it is ordered, so the first fact into it places one message.
  void indexConversationMessagesDetached(const QString& conversationId);
  QCoro::Task<void> indexConversationMessages(QString conversationId);
  QCoro::Task<std::optional<DmConversationSummary>> fetchConversationDetailForGeneration(
      QString conversationId, ChatReconciliationGenerationToken token);
  QCoro::Task<void> persistEmitAndRefreshConversations();
  QCoro::Task<void> refreshConversationsAfterCommand();
  FriendDmSnapshot reconcileRestoredMessageDisplaySequences(const FriendDmSnapshot& restored) const;
  std::unique_ptr<ChatStoredMessagesLoader> createStoredMessagesLoader(std::shared_ptr<ChatLocalStore> localStore);
  // The snapshot without the conversation's unloaded mark (its stored list is dropped with the next save).
  void dropStoredMessages(const QString& conversationId);
  void dropStoredMessages(const QStringList& conversationIds);
  // Queues the event behind the read of the conversation's stored list when it needs the list (an agent task event
  // or an agent's message finds its placeholder and process events there) or other events of the conversation wait
  // for it; true when queued.
  bool deferUntilStoredMessagesRead(const QString& conversationId, const ChatRealtimeEventEnvelope& event,
                                    bool needsList);

  // ---- Conversation list (live_chat_repository_conversation_list.cpp; the list is ChatStoreConversationList) ----
  std::unique_ptr<ChatStoreConversationList> createConversationList();

  // ---- Page-one refresh (live_chat_repository_page_one_refresh.cpp) ----
  QCoro::Task<void> refreshConversationPageOne(QString conversationId,
                                               std::optional<ChatConversationOpenTarget> openTarget,
                                               qint64 initialUnreadCount, std::function<bool()> isActive = nullptr);
  QCoro::Task<void> refreshConversationPageOneSilently(QString conversationId, std::function<bool()> isActive);

  // ---- Realtime routing (live_chat_repository_realtime.cpp; send) ----
  void handleRealtimeEvent(const ChatRealtimeEventEnvelope& event);
  void handleConnectionStateChanged(ChatWebSocketConnectionState state);
  // Runs an asynchronous handler detached under the persistence lifecycle.
  void runDetachedHandler(QCoro::Task<void> handler);
  void scheduleMessageListCopy(const QString& conversationId);
  void routeRealtimeEvent(const ChatRealtimeEventEnvelope& event);
  // A stored fact outside the foreground conversation from someone else (or not from a "user") reloads the
  // conversation list.
  bool shouldRefreshConversationsAfterMessageCreated(const MessageCreatedEventData& event) const;

  // ---- Message creation and identity (live_chat_repository_message_creation.cpp; send) ----
  // Whether the snapshot changed.
  bool handleMessageCreated(const MessageCreatedEventData& event);
  // Inserts or replaces the message in its conversation and tells history paging the loaded ids. Neither emits
  // nor saves.
  void upsertMessage(const DmMessage& message, const ChatMessageUpsertOptions& options = {});

  // ---- Outgoing delivery (live_chat_repository_outgoing_delivery.cpp; sending is ChatStoreOutgoingDelivery) ----
  // Throws the read-only state error while a retained cache is restored.
  void ensureSendingAllowed() const;

  // ---- Delivery reconciliation (live_chat_repository_delivery_reconciliation.cpp; the rest is
  // ChatStoreOutgoingDelivery) ----
  // After a reconnect's recovery: silently refreshes page one of every other conversation that still holds a
  // message the reconciler reports pending, one after another, skipping the opened conversation.
  QCoro::Task<void> reconcilePendingOutgoingAfterReconnect(std::function<bool()> isActive,
                                                           std::optional<QString> refreshedConversationId);

  // ---- Account view effects (live_chat_repository_account_view.cpp; the versions are ChatStoreAccountView) ----
  QCoro::Task<void> handleConversationViewUpdated(ChatRealtimeConversationViewUpdatedEvent event);
  QCoro::Task<void> handleConversationHistoryUpdated(ChatRealtimeConversationHistoryUpdatedEvent event);
  // Replaces the summary of the same conversation, stamps the snapshot and marks a local list mutation.
  void replaceConversationSummary(const DmConversationSummary& summary);
  // Acknowledges the journaled operations of the type that name the conversation (and exactly the message ids,
  // when given). Never raises.
  QCoro::Task<void> acknowledgeMatchingOperation(QString conversationId, AccountOperationType type,
                                                 std::optional<QSet<QString>> messageIds = std::nullopt);

  // ---- Sync recovery (live_chat_repository_sync_recovery.cpp; the drain is ChatStoreSyncRecovery, the facts step
  // ChatStoreSyncRecoveryFacts) ----
  std::unique_ptr<ChatStoreSyncRecoveryFacts> createSyncRecoveryFacts();

  // ---- Effects of the destructive operations (live_chat_repository_destructive_operations.cpp; the operations
  // are ChatStoreDestructiveOperations) ----
  std::unique_ptr<ChatStoreDestructiveOperations> createDestructiveOperations();
  QCoro::Task<void> applyHistoryClear(QString conversationId);
  // Removes the conversation's messages with those server ids (process events excepted) and their runtime state.
  // The caller persists and emits.
  void applyDeletedMessageIds(const QString& conversationId, const QSet<QString>& deletedIds);
  QCoro::Task<void> removeConversationEntryLocally(QString conversationId);
  void clearConversationRuntimeState(const QString& conversationId);
  // The page-one refresh of the conversation without opening it or marking it read; never raises.
  QCoro::Task<void> refreshConversationCurrentMessages(QString conversationId);

  // ---- Session end (live_chat_repository_retention.cpp; retention itself is ChatStoreSessionRetention) ----
  // Steps shared by retention and the cache clear, up to the cancelled writes.
  QCoro::Task<void> closeForSessionEnd();
  // Forgets the in-memory state of the session and publishes nothing.
  void resetSessionState();

  // ---- Groups (live_chat_repository_groups.cpp; the operations are ChatStoreGroups) ----
  std::unique_ptr<ChatStoreGroups> createGroups();
};

}  // namespace tovan
