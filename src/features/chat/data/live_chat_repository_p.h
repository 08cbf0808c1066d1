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

#include "core/async/one_shot.h"
#include "core/network/operations/account_operation_coordinator.h"
#include "core/network/operations/account_operation_store.h"
#include "core/time/instant.h"
#include "features/chat/data/chat_agent_task_display.h"
#include "features/chat/data/chat_api.h"
#include "features/chat/data/chat_conversation_cursor_loader.h"
#include "features/chat/data/chat_conversation_list_item.h"
#include "features/chat/data/chat_conversation_list_reconciler.h"
#include "features/chat/data/chat_history_message_item.h"
#include "features/chat/data/chat_realtime_event_envelope.h"
#include "features/chat/data/chat_repository_lifecycle_gate.h"
#include "features/chat/data/chat_text_draft_repository.h"
#include "features/chat/data/chat_web_socket_client.h"
#include "features/chat/data/dm_conversation_summary.h"
#include "features/chat/data/dm_message.h"
#include "features/chat/data/friend_dm_snapshot.h"
#include "features/chat/data/live_chat_repository.h"
#include "features/chat/domain/chat_account_view_version_tracker.h"
#include "features/chat/domain/chat_agent_task_key.h"
#include "features/chat/domain/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/chat_agent_task_progression.h"
#include "features/chat/domain/chat_agent_task_restoration.h"
#include "features/chat/domain/chat_agent_task_update_route.h"
#include "features/chat/domain/chat_agent_terminal_barrier.h"
#include "features/chat/domain/chat_history_pagination_coordinator.h"
#include "features/chat/domain/chat_message_sequence_tracker.h"
#include "features/chat/domain/chat_outgoing_ack_watchdog.h"
#include "features/chat/domain/chat_outgoing_delivery_reconciler.h"
#include "features/chat/domain/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/domain/chat_reconciliation_generation.h"
#include "features/chat/domain/chat_repository_history_pagination.h"

namespace tovan {

class Clock;
class ChatLocalStore;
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
  std::shared_ptr<AccountOperationStore> accountOperationStore;
  std::unique_ptr<AccountOperationCoordinator> accountOperationCoordinator;
  ChatConversationCursorLoader conversationCursorLoader;
  ChatConversationPaginationState conversationPagination;
  std::shared_ptr<ChatLocalStore> localStore;
  std::unique_ptr<ChatWebSocketClient> socketClient;
  std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository;
  ChatHistoryPaginationCoordinator historyPagination;
  ChatOutgoingAckWatchdog ackWatchdog;
  std::shared_ptr<ChatRepositoryPersistenceLifecycle> persistence;
  ChatConversationListReconciler conversationListReconciler;
  std::shared_ptr<ChatOutgoingDeliveryReconciler> deliveryReconciler;
  ChatOutgoingDeliveryReconciliationCoordinator deliveryReconciliation;
  ChatAgentTerminalBarrier agentTerminalBarrier;
  ChatAgentTaskProgression agentTaskProgression;
  ChatAgentTaskMutationGeneration agentTaskMutations;
  ChatReconciliationGeneration reconciliationGeneration;
  // The single-flight history loads per conversation and lane (historyLoadsInFlight) live inside.
  std::unique_ptr<ChatRepositoryHistoryPagination> historyLoads;
  ChatMessageSequenceTracker sequenceTracker;
  ChatAccountViewVersionTracker accountViewVersions;
  // syncRecovery (ChatSyncRecoveryCoordinator): added by the sync recovery work.
  ChatRepositoryLifecycleGate lifecycleGate;
  // The snapshot stream is the snapshots() signal; closed once the store is disposed.
  bool snapshotStreamClosed = false;
  QMetaObject::Connection realtimeSubscription;
  QMetaObject::Connection connectionStateSubscription;
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  std::optional<QString> openedConversationId;
  std::optional<QString> foregroundConversationId;
  QSet<QString> readReceiptsInFlight;
  QSet<QString> locallyUnreadAgentConversations;
  QSet<QString> detailRefreshesInFlight;
  bool bootstrapped = false;
  bool retainedCacheReadOnly = false;
  bool hasConnectedOnce = false;
  qint64 authorityGeneration = 0;
  qint64 syncRecoveryRequests = 0;
  qint64 syncRecoveryHandled = 0;
  std::optional<OneShot<ChatSyncRecoveryResult>> syncRecoveryDrain;
  // Completes (with true) when the running recovery of pending account operations ends.
  std::optional<OneShot<bool>> pendingOperationRecovery;
  // Completes (with true) when the session-end retention ends.
  std::optional<OneShot<bool>> sessionEndRetention;

  Instant now() const;
  // The conversation's messages in the snapshot; empty when it has none.
  QList<DmMessage> conversationMessages(const QString& conversationId) const;
  std::optional<DmConversationSummary> summaryFor(const QString& conversationId) const;
  void setConversations(QList<DmConversationSummary> conversations);

  // ---- Construction, bootstrap, conversation-level operations (live_chat_repository.cpp) ----
  QCoro::Task<void> bootstrap();
  QCoro::Task<void> restoreStoredSnapshot(ChatRepositoryLifecycleToken token);
  void subscribeToSocket();
  // Code 0 passes; any other code throws ApiException with the message unchanged.
  static void ensureSuccess(qint64 code, const QString& message);

  // ---- Snapshot persistence (live_chat_repository_snapshot_persistence.cpp) ----
  void emitSnapshot();
  QCoro::Task<void> persistAndEmit();
  void emitAndSchedulePersistence();
  void applyAgentTaskPersistence(ChatAgentTaskPersistence decision);
  QCoro::Task<void> refreshConversations(bool persist = true);
  void replaceConversationMessages(const QString& conversationId, QList<DmMessage> messages);
  QCoro::Task<std::optional<DmConversationSummary>> fetchConversationDetailForGeneration(
      QString conversationId, ChatReconciliationGenerationToken token);
  QCoro::Task<void> persistEmitAndRefreshConversations();
  QCoro::Task<void> persistEmitAndRefreshConversationDetail(QString conversationId);
  QCoro::Task<void> refreshConversationsAfterCommand();
  FriendDmSnapshot reconcileRestoredMessageDisplaySequences(const FriendDmSnapshot& restored) const;

  // ---- Conversation list paging (live_chat_repository_conversation_list.cpp) ----
  QCoro::Task<void> loadMoreConversations();
  // Supported items as summaries, in page order.
  QList<DmConversationSummary> summariesFromPage(const QList<ChatConversationListItem>& items);

  // ---- Summaries and page-one refresh (live_chat_repository_summaries.cpp) ----
  DmConversationSummary upsertConversationSummary(const ChatConversationListItem& item,
                                                  std::optional<bool> pinnedOverride = std::nullopt);
  DmConversationSummary summaryFromConversationListItem(const ChatConversationListItem& item,
                                                        std::optional<bool> pinnedOverride) const;
  static bool shouldKeepLocalConversationPreview(const std::optional<DmConversationSummary>& existing,
                                                 const ChatConversationListItem& item);
  static bool shouldKeepExistingGroupMembers(const std::optional<DmConversationSummary>& existing,
                                             const ChatConversationListItem& item);
  static bool shouldKeepExistingUnavailableGroupState(const std::optional<DmConversationSummary>& existing,
                                                      const ChatConversationListItem& item);
  static bool isSupportedConversationType(const ChatConversationListItem& item);
  static std::optional<QString> normalizedConversationType(const std::optional<QString>& type);
  void touchConversationForMessage(const QString& conversationId, const QString& preview, const Instant& time,
                                   const std::optional<QString>& conversationType = std::nullopt,
                                   const QString& senderName = QString(), bool isMentionedMe = false);
  static std::optional<QString> reliableConversationTypeForMessage(const DmMessage& message);
  static QString senderNameForConversationSummary(const DmMessage& message);
  bool isCurrentConversationSummaryForMessage(const DmMessage& message) const;
  QList<DmConversationSummary> clearConversationPreviewLocally(const Instant& time,
                                                               const QString& conversationId) const;
  // Whether the snapshot changed.
  bool ensureMessageCreatedSummary(const MessageCreatedEventData& event, bool equivalent, bool sameServerId,
                                   const DmMessage& storedMessage, bool summaryShowsPlaceholder);
  void handleConversationUpdated(const ChatRealtimeConversationUpdatedEvent& event);
  bool messageMentionsCurrentUser(const std::optional<JsonObject>& metadata) const;
  bool isHiddenAgentPrivateMessage(const MessageCreatedEventData& event) const;
  void markLocalAgentConversationUnread(const QString& conversationId);
  qint64 effectiveUnreadCount(const QString& conversationId, const QString& type, qint64 count) const;
  QCoro::Task<void> refreshConversationDetailSilently(QString conversationId, ChatReconciliationGenerationToken token);
  QCoro::Task<void> refreshConversationPageOne(QString conversationId,
                                               std::optional<ChatConversationOpenTarget> openTarget,
                                               qint64 initialUnreadCount, std::function<bool()> isActive = nullptr);
  QCoro::Task<void> refreshConversationPageOneSilently(QString conversationId, std::function<bool()> isActive);

  // ---- History (live_chat_repository_history.cpp) ----
  ChatHistoryStoreHooks historyStoreHooks();

  // ---- Realtime routing (live_chat_repository_realtime.cpp; send) ----
  void handleRealtimeEvent(const ChatRealtimeEventEnvelope& event);
  void handleConnectionStateChanged(ChatWebSocketConnectionState state);
  // Runs an asynchronous handler detached under the persistence lifecycle.
  void runDetachedHandler(QCoro::Task<void> handler);

  // ---- Message creation and identity (live_chat_repository_message_creation.cpp; send) ----
  // Whether the snapshot changed.
  bool handleMessageCreated(const MessageCreatedEventData& event);
  void observeConversationSequenceBatch(const QString& conversationId, const QList<std::optional<qint64>>& sequences);
  void observeSnapshotMessageSequences(const FriendDmSnapshot& snapshot);

  // ---- Outgoing delivery (live_chat_repository_outgoing_delivery.cpp; send) ----
  // Whether any message was discarded.
  bool discardNotSentMessages(const QString& conversationId);

  // ---- Delivery reconciliation (live_chat_repository_delivery_reconciliation.cpp; send) ----
  void handleMessageStatusUpdated(const MessageStatusUpdatedEventData& payload, const Instant& occurredAt);
  void restoreOutgoingAckWatchdogs(const Instant& at);
  QList<DmMessage> capturePendingOutgoingMessages(const QString& conversationId) const;
  void confirmDurableOutgoingFromHistory(const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                                         const QList<DmMessage>& captured);
  void reconcilePendingOutgoingFromHistory(const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                                           const QList<DmMessage>& captured);

  // ---- Agent tasks (live_chat_repository_agent_tasks.cpp; agent) ----
  void handleAgentTaskUpdated(const AgentTaskUpdatedEventData& update, const Instant& occurredAt);
  void handleAgentReplyDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt);

  // ---- Agent restoration (live_chat_repository_agent_restoration.cpp; agent) ----
  // Drops restored placeholders that can no longer finish; the snapshot and the cancelled tasks.
  ChatAgentTaskSanitizeResult sanitizeRestoredAgentTasks(const FriendDmSnapshot& restored, const Instant& at);
  void restoreAgentTaskDisplays(const QString& conversationId, const QList<ChatAgentTaskDisplay>& displays,
                                const Instant& at, const ChatAgentTaskMutationGenerationToken& token);

  // ---- Account view (live_chat_repository_account_view.cpp; sync) ----
  QCoro::Task<void> handleConversationUnreadUpdated(ChatRealtimeConversationUnreadUpdatedEvent event);
  QCoro::Task<void> handleConversationViewUpdated(ChatRealtimeConversationViewUpdatedEvent event);
  QCoro::Task<void> handleConversationHistoryUpdated(ChatRealtimeConversationHistoryUpdatedEvent event);
  // Never raises.
  QCoro::Task<void> markConversationRead(QString conversationId);

  // ---- Sync recovery (live_chat_repository_sync_recovery.cpp; sync) ----
  void requestChatSyncRecoveryInternal();

  // ---- Destructive operations (live_chat_repository_destructive_operations.cpp; sync) ----
  QCoro::Task<void> recoverPendingChatOperations();

  // ---- Retention (live_chat_repository_retention.cpp; sync) ----
  QCoro::Task<std::optional<FriendDmSnapshot>> readRestorableSessionSnapshot();

  // ---- Groups (live_chat_repository_groups.cpp; groups) ----
  QCoro::Task<void> ensureGroupMembersLoaded(QString conversationId, ChatReconciliationGenerationToken token);
  // Sends a request answered with a conversation under the gate; upserts, saves and emits it. None when the
  // gate rejected the request or the answer carried no conversation.
  QCoro::Task<std::optional<DmConversationSummary>> applyGroupConversationAnswer(
      std::function<QCoro::Task<ChatConversationEnvelope>()> send);
  // After the server removed a member: marks the group unavailable when the current user left, then reloads
  // its detail (a failure is swallowed only when the current user left).
  QCoro::Task<void> applyAcceptedMemberRemoval(QString conversationId, QString memberId);
  // Marks the listed group unavailable ("GROUP_MEMBER_REQUIRED", no unread messages) and as locally mutated;
  // false when the list holds no such group. Neither saves nor emits.
  bool markCurrentUserGroupUnavailable(const QString& conversationId);
  // A system message announcing that a member was added to a group.
  static bool isGroupMemberAddedMessage(const MessageCreatedEventData& event);
  // Called by message creation once a created message is applied: for a member-added message it saves, emits and
  // reloads the conversation's detail in the background, and returns true (the usual follow-up is skipped).
  bool handleGroupMemberAddedMessage(const MessageCreatedEventData& event);
};

}  // namespace tovan
