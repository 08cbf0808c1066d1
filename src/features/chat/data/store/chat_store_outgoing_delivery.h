#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/domain/outgoing/chat_outgoing_ack_watchdog.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "features/chat/model/chat_history_message_item.h"
#include "features/chat/model/commands/chat_command_envelope.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/events/message_status_updated_event_data.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/chat/model/message_agent_context.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

class ChatApi;
class ChatRepositoryLifecycleGate;
class Clock;

// The chat store's outgoing delivery: writing the send and retry commands of the current user's messages, the
// acknowledgement watchdog of each sending message, the reconciler that decides what a delivery failure means,
// and the check of the latest history page that settles an agent-directed first send. Building the messages is
// the store's part.
class ChatStoreOutgoingDelivery final : public QObject {
  Q_OBJECT
 public:
  // What the outgoing delivery needs from the store.
  struct Port {
    std::function<FriendDmSnapshot()> snapshot;
    // Takes a changed snapshot and tells history paging the conversation's loaded messages; neither saves nor
    // emits.
    std::function<void(FriendDmSnapshot snapshot, const QString& conversationId, const QList<DmMessage>& loaded)>
        replaceSnapshot;
    // Shows a retried message the server confirmed: upserts it and moves its conversation up.
    std::function<void(const DmMessage& message)> showSentRetry;
    std::function<QCoro::Task<void>()> persistAndEmit;
    std::function<Instant()> now;
    // Inserts or replaces the message in its conversation; neither saves nor emits.
    std::function<void(const DmMessage& message)> upsertMessage;
    // Moves the conversation up with the message's preview; neither saves nor emits.
    std::function<void(const QString& conversationId, const QString& preview, const Instant& at)> touchConversation;
    // Publishes the snapshot without saving it.
    std::function<void()> emitSnapshot;
    // Whether the realtime socket is connected.
    std::function<bool()> isConnected;
    // Writes the command to the realtime socket; raises when that failed.
    std::function<QCoro::Task<void>(ChatCommandEnvelope command)> sendCommand;
  };

  // The gate is the store's and outlives this.
  ChatStoreOutgoingDelivery(std::shared_ptr<ChatApi> api, QString currentUserId, Clock* clock,
                            const ChatRepositoryLifecycleGate& gate, Port port);
  ~ChatStoreOutgoingDelivery() override;

  // ---- Sending (each writes the send log) ----
  // A new message: without a socket it fails at once; else the sending bubble shows before the command is
  // written, and once written the watchdog is armed and the conversation moves up. Saves and emits.
  QCoro::Task<void> sendInitial(DmMessage message, bool agentDirected, QList<MessageMentionTarget> mentionTargets,
                                QString preview);
  // A prepared retry, already shown and saved: a message the server never stored is sent again with its targeting,
  // else the retry command is written.
  QCoro::Task<void> sendRetry(DmMessage message);

  // ---- The send path's bookkeeping ----
  void registerInitialAgentSend(const QString& clientMessageId, const QString& conversationId);
  void registerRetryAttempt(const QString& clientMessageId, const QString& conversationId);
  // A send that never reached the server: the reconciler forgets it.
  void resolveLocalFailure(const QString& clientMessageId, const QString& conversationId);
  // Arms the watchdog (default 10 s); on time-out the message fails with "LOCAL_ACK_TIMEOUT" unless it is no
  // longer the current user's sending message.
  void scheduleAckWatchdog(const QString& clientMessageId, const QString& conversationId,
                           std::optional<qint64> delayMs = std::nullopt);
  // Sets an outgoing message's status, failure code and server id; neither saves nor emits.
  void updateMessageStatus(const QString& clientMessageId, const QString& conversationId,
                           const std::optional<QString>& failureCode, const std::optional<QString>& serverMessageId,
                           const QString& status);
  // Drops the conversation's messages that never reached the server. Whether any was dropped; neither saves nor
  // emits.
  bool discardNotSentMessages(const QString& conversationId);

  // ---- Delivery facts ----
  // "message.status_updated"; a server failure is reconciled in the background, then saved and emitted.
  void handleStatusUpdated(const MessageStatusUpdatedEventData& payload, const Instant& occurredAt);
  // A durable copy of the message is stored: its watchdog stops and the reconciler forgets it.
  void confirmDurableSent(const QString& clientMessageId, const QString& conversationId);
  // Re-arms the watchdogs of the restored snapshot's sending messages with their remaining time.
  void restoreAckWatchdogs(const Instant& at);
  // The conversation's outgoing messages still pending, captured before its latest page is asked for.
  QList<DmMessage> capturePending(const QString& conversationId) const;
  // Settles the captured messages against the loaded latest page: before the merge, those the page holds are
  // confirmed; after it, the rest are reconciled.
  void confirmDurableFromHistory(const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                                 const QList<DmMessage>& captured);
  void reconcilePendingFromHistory(const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                                   const QList<DmMessage>& captured);
  // Every other conversation holding a message the reconciler reports pending, in the snapshot's order.
  QStringList conversationsWithPending(const QString& excludedConversationId) const;

  // Forgets a deleted message, a conversation, or everything (the watchdogs stop).
  void forgetMessage(const QString& clientMessageId, const QString& conversationId);
  void clearConversation(const QString& conversationId);
  void clear();

 private:
  QCoro::Task<void> sendPrepared(DmMessage message, std::optional<MessageAgentContext> agentContext,
                                 QList<MessageMentionTarget> mentionTargets);
  // A send that never reached the server: the reconciler forgets it, the message fails with the code, the
  // snapshot is saved and the send log written.
  QCoro::Task<void> recordLocalSendFailure(DmMessage message, QString failureCode, QString command, QString error);
  void cancelAckWatchdog(const QString& clientMessageId, const QString& conversationId);
  QCoro::Task<void> failAfterAckTimeout(QString clientMessageId, QString conversationId);
  QCoro::Task<void> applyServerFailure(QString clientMessageId, MessageStatusUpdatedEventData payload);
  // Whether the snapshot changed.
  bool applyDeliveryResult(const DmMessage& message, const ChatOutgoingDeliveryReconciliationResult& result,
                           const std::optional<QString>& failedServerId, const std::optional<QString>& failureCode);

  QString m_currentUserId;
  const ChatRepositoryLifecycleGate& m_gate;
  Port m_port;
  ChatOutgoingAckWatchdog m_ackWatchdog;
  std::shared_ptr<ChatOutgoingDeliveryReconciler> m_reconciler;
  ChatOutgoingDeliveryReconciliationCoordinator m_reconciliation;
};

}  // namespace tovan
