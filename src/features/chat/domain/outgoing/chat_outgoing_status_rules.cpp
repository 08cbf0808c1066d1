/*
 * Turns status reports, reconciliation results and history pages into decisions about outgoing
 * messages, which the caller then carries out. A report is classified first; a failure must be
 * reconciled by the caller before its result can be applied here. Around a page load, pending
 * messages have to be captured beforehand, because that list is what gets compared with the page.
 * The snapshot is only read and changes come back as new values, while the reconciler is state
 * shared with the caller that tells which messages are pending.
 */
#include "features/chat/domain/outgoing/chat_outgoing_status_rules.h"

#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

using Action = ChatOutgoingDeliveryAction;
using chat_message_fields::hasStatus;
using chat_message_fields::nonBlankTrimmed;
using chat_message_fields::normalized;

namespace {

bool isSending(const DmMessage& message) {
  return chatMessageDeliveryStateFromWireValue(message.status()) == ChatMessageDeliveryState::sending;
}

// A local message and its stored sent copy can share a client id, so a candidate counts only if it
// also has a server id and the status "sent".
std::optional<DmMessage> durableSentCopy(const FriendDmSnapshot& snapshot, const DmMessage& message,
                                         const QString& currentUserId) {
  for (const DmMessage& candidate : snapshot.messagesByConversation().value(message.conversationId())) {
    if (candidate.clientMessageId() == message.clientMessageId() && chat_message_fields::serverId(candidate) &&
        isCurrentUserOutgoing(candidate, currentUserId) && hasStatus(candidate, QLatin1StringView("sent"))) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

ChatOutgoingStatusDecision decideOutgoingStatusUpdate(const FriendDmSnapshot& snapshot,
                                                      const MessageStatusUpdatedEventData& payload,
                                                      const Instant& occurredAt, const QString& currentUserId,
                                                      ChatOutgoingDeliveryReconciler& reconciler) {
  using Kind = ChatOutgoingStatusDecision::Kind;
  // The kind starts as ignore, so the early returns below ask nothing of the caller, even when the
  // status is already filled in.
  ChatOutgoingStatusDecision decision;
  decision.status = normalized(payload.status);
  const bool failed = decision.status == QLatin1StringView("failed");
  const std::optional<DmMessage> found =
      findChatMessage(snapshot, payload.clientMessageId, payload.conversationId, payload.messageId, failed);
  if (!found) return decision;
  std::optional<QString> clientId = nonBlankTrimmed(payload.clientMessageId);
  // This covers a report that names the message by server id alone: a blank client id counts as
  // absent and the found message supplies it. Without either, there is no key for the reconciler.
  if (!clientId) clientId = nonBlankTrimmed(found->clientMessageId());
  if (!clientId) return decision;
  decision.clientMessageId = *clientId;
  decision.message = found;

  if (failed) {
    // A failure report that arrives late must not turn the user's already sent message back into a
    // failed one.
    const bool alreadySent =
        isCurrentUserOutgoing(*found, currentUserId) && hasStatus(*found, QLatin1StringView("sent"));
    decision.kind = alreadySent ? Kind::ignore : Kind::serverFailure;
    return decision;
  }
  if (decision.status == QLatin1StringView("sent")) {
    // The reconciler is asked only once the message and client id are known. When it does not
    // answer markSent, the kind stays ignore although message is set, so callers must go by the
    // kind.
    if (reconciler.resolveRetryStatus(*clientId, payload.conversationId, QStringLiteral("sent")) != Action::markSent) {
      return decision;
    }
    decision.kind = Kind::confirmRetrySent;
    decision.message = confirmedRetrySentMessage(*found, payload.messageId, occurredAt);
    return decision;
  }
  decision.kind = Kind::applyStatus;
  return decision;
}

DmMessage confirmedRetrySentMessage(const DmMessage& message, const std::optional<QString>& serverMessageId,
                                    const Instant& occurredAt) {
  return message.copyWith({
      .createdAt = occurredAt.toUtc(),
      .status = QStringLiteral("sent"),
      .failedReasonCode = std::nullopt,
      .messageId = serverMessageId ? serverMessageId : message.messageId(),
      .metadata = hasLocalOutgoingDisplayRetry(message) ? message.metadata()
                                                        : removeLocalOutgoingDisplayAnchor(message.metadata()),
  });
}

ChatOutgoingDeliveryApplication applyOutgoingDeliveryResult(const FriendDmSnapshot& snapshot, const DmMessage& message,
                                                            const ChatOutgoingDeliveryReconciliationResult& result,
                                                            const std::optional<QString>& failedServerId,
                                                            const std::optional<QString>& failureCode,
                                                            const QString& currentUserId, const Instant& now) {
  ChatOutgoingDeliveryApplication application;
  // Both parts are needed: markSent without an item has no copy to store, so it falls to the next
  // test and returns with no flag set.
  if (result.action == Action::markSent && result.item) {
    const DmMessage mapped =
        mapChatHistoryMessageItem(*result.item, snapshot.messagesByConversation().value(result.item->conversationId));
    const DmMessage sent = mapped.copyWith({.metadata = removeLocalOutgoingDisplayAnchor(mapped.metadata())});
    application.cancelWatchdog = true;
    application.changed = true;
    // Matching by client id first lets the history item take the place of the local message, which
    // may not have a server id yet.
    application.upserted = upsertChatMessage(snapshot, sent, {.matchByClientMessageIdFirst = true}, now);
    return application;
  }
  if (result.action != Action::markFailed) return application;
  application.cancelWatchdog = true;
  // The sent copy wins over a failure result. No failed copy is written and changed stays false,
  // but the caller still has a watchdog to cancel and a confirmation to pass on.
  if (durableSentCopy(snapshot, message, currentUserId)) {
    application.confirmDurableSent = true;
    return application;
  }
  // The copy starts from the message passed in, so the caller should look it up again after any
  // wait; an older one would bring its old fields into the upsert.
  const DmMessage failed = message.copyWith({
      .status = QStringLiteral("failed"),
      .failedReasonCode = failureCode,
      .messageId = failedServerId ? failedServerId : message.messageId(),
  });
  application.changed = true;
  application.upserted = upsertChatMessage(snapshot, failed, {}, now);
  return application;
}

QList<DmMessage> capturePendingOutgoingMessages(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                                const ChatOutgoingDeliveryReconciler& reconciler,
                                                const QString& currentUserId) {
  QList<DmMessage> captured;
  for (const DmMessage& message : snapshot.messagesByConversation().value(conversationId)) {
    // Either test can catch what the other misses: a pending message whose status is no longer
    // sending, or the user's sending message that the reconciler does not hold.
    if (reconciler.isPending(message.clientMessageId(), message.conversationId()) ||
        (isCurrentUserOutgoing(message, currentUserId) && isSending(message))) {
      captured.append(message);
    }
  }
  return captured;
}

QList<DmMessage> confirmedOutgoingFromHistory(const QList<DmMessage>& captured,
                                              const QList<ChatHistoryMessageItem>& items,
                                              const QString& currentUserId) {
  QList<DmMessage> confirmed;
  for (const DmMessage& message : captured) {
    // The history item serves only as proof. The local messages are returned, in captured order,
    // so the caller can confirm each by its own client id.
    if (matchingSentHistoryItem(message.clientMessageId(), message.conversationId(), items, currentUserId)) {
      confirmed.append(message);
    }
  }
  return confirmed;
}

QStringList conversationsWithPendingOutgoing(const FriendDmSnapshot& snapshot,
                                             const ChatOutgoingDeliveryReconciler& reconciler,
                                             const QString& excludedConversationId) {
  QStringList result;
  const auto& map = snapshot.messagesByConversation();
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.key() == excludedConversationId) continue;
    for (const DmMessage& message : *it) {
      if (reconciler.isPending(message.clientMessageId(), message.conversationId())) {
        result.append(it.key());
        // One pending message is enough, and stopping here keeps a conversation with several of
        // them from being listed more than once.
        break;
      }
    }
  }
  return result;
}

}  // namespace tovan
