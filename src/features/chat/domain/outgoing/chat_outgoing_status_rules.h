#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciliation_result.h"
#include "features/chat/model/chat_history_message_item.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/events/message_status_updated_event_data.h"
#include "features/chat/model/friend_dm_snapshot.h"

// How the store applies server reports and history pages to its outgoing messages:
// - "message.status_updated" (then the routing saves and emits in every case):
//     d = decideOutgoingStatusUpdate(snapshot, payload, currentUserId, reconciler);
//     serverFailure → run detached: find the message again (findChatMessage, server id first), await the
//       coordinator's reconcileServerFailure(d.clientMessageId, conversation id), check the lifecycle gate, find
//       it again, applyOutgoingDeliveryResult(..., payload server id, payload failure code), act on its flags
//       and persist and emit when it changed;
//     applyStatus → updateOutgoingMessageStatus(snapshot, d.clientMessageId, conversation id,
//       payload failure code, payload server id, d.status, now);
//     confirmRetrySent → cancel the watchdog, upsert d.message (default options), touch the conversation with
//       chatMessagePreview(d.message) and its created_at.
// - Around every latest-page load (page-one refresh, sync recovery):
//     before: captured = capturePendingOutgoingMessages(snapshot, id, reconciler, currentUserId);
//     after (still current): for each of confirmedOutgoingFromHistory(captured, items, currentUserId):
//       confirmDurableSent and cancel its watchdog; then the page merge; then
//       reconcilePendingOutgoingFromHistory(snapshot, captured, items, coordinator, reconciler, now), publishing
//       its snapshot and cancelling the watchdogs it names.
// - After a reconnect's recovery: conversationsWithPendingOutgoing(snapshot, reconciler, refreshed id), skipping
//   the opened conversation, each refreshed silently one after another.
namespace tovan {

class ChatOutgoingDeliveryReconciler;

// What a "message.status_updated" report asks of the store.
struct ChatOutgoingStatusDecision {
  enum class Kind {
    ignore,            // no message, no client id, a failure report for the user's sent message, or an
                       // unconfirmed "sent"
    serverFailure,     // "failed": reconcile with the coordinator, then apply its result
    applyStatus,       // any other status: record it with updateOutgoingMessageStatus
    confirmRetrySent,  // a retry confirmed "sent": upsert message
  };
  Kind kind = Kind::ignore;
  // The payload's client id, else the found message's (trimmed).
  QString clientMessageId;
  // The status trimmed and lower-cased.
  QString status;
  // The found message; with confirmRetrySent the sent copy to upsert.
  std::optional<DmMessage> message;
};

// A "sent" status is asked of the reconciler (resolveRetryStatus), which completes only a user retry.
ChatOutgoingStatusDecision decideOutgoingStatusUpdate(const FriendDmSnapshot& snapshot,
                                                      const MessageStatusUpdatedEventData& payload,
                                                      const Instant& occurredAt, const QString& currentUserId,
                                                      ChatOutgoingDeliveryReconciler& reconciler);

// The retried message confirmed: the payload's server id (else its own), status "sent", created at the event's
// time (UTC), no failure code; it keeps its display anchor only when it carries a retry time.
DmMessage confirmedRetrySentMessage(const DmMessage& message, const std::optional<QString>& serverMessageId,
                                    const Instant& occurredAt);

// What a reconciliation result does to a message.
struct ChatOutgoingDeliveryApplication {
  bool changed = false;
  bool cancelWatchdog = false;
  // A durable sent copy already exists: tell the reconciler (confirmDurableSent).
  bool confirmDurableSent = false;
  // The new snapshot when changed.
  std::optional<ChatMessageUpsertResult> upserted;
};

// markSent with an item: the item as a store message without the local marks, upserted client id first.
// markFailed: unless the conversation already holds the user's sent copy (then only confirmDurableSent), a
// copy of the message failed with the given server id (else its own) and code. Every other action changes
// nothing. markSent and markFailed always cancel the watchdog.
ChatOutgoingDeliveryApplication applyOutgoingDeliveryResult(const FriendDmSnapshot& snapshot, const DmMessage& message,
                                                            const ChatOutgoingDeliveryReconciliationResult& result,
                                                            const std::optional<QString>& failedServerId,
                                                            const std::optional<QString>& failureCode,
                                                            const QString& currentUserId, const Instant& now);

// The conversation's messages the reconciler holds as pending, or that are the current user's and sending.
QList<DmMessage> capturePendingOutgoingMessages(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                                const ChatOutgoingDeliveryReconciler& reconciler,
                                                const QString& currentUserId);
// The captured messages whose sent copy the page holds.
QList<DmMessage> confirmedOutgoingFromHistory(const QList<DmMessage>& captured,
                                              const QList<ChatHistoryMessageItem>& items, const QString& currentUserId);

// In the snapshot's map order, every conversation other than the excluded one holding a message the reconciler
// reports as pending.
QStringList conversationsWithPendingOutgoing(const FriendDmSnapshot& snapshot,
                                             const ChatOutgoingDeliveryReconciler& reconciler,
                                             const QString& excludedConversationId);

}  // namespace tovan
