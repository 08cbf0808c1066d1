#include <QPointer>

#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/outgoing/chat_outgoing_status_rules.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "features/chat/model/chat_wire_words.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

namespace {

bool isCurrentUsersMessage(const DmMessage& message, const QString& currentUserId) {
  return message.senderType().trimmed().compare(chat_wire::kSenderUser, Qt::CaseInsensitive) == 0 &&
         message.senderUserId() == currentUserId;
}

}  // namespace

void LiveChatRepository::Private::scheduleOutgoingAckWatchdog(const QString& clientMessageId,
                                                              const QString& conversationId,
                                                              std::optional<qint64> delayMs) {
  outgoing.ackWatchdog.schedule(clientMessageId, conversationId, delayMs, [this, clientMessageId, conversationId] {
    ChatRepositoryPersistenceLifecycle::runDetached(failOutgoingAfterAckTimeout(clientMessageId, conversationId));
  });
}

void LiveChatRepository::Private::cancelOutgoingAckWatchdog(const QString& clientMessageId,
                                                            const QString& conversationId) {
  outgoing.ackWatchdog.cancel(clientMessageId, conversationId);
}

QCoro::Task<void> LiveChatRepository::Private::failOutgoingAfterAckTimeout(QString clientMessageId,
                                                                           QString conversationId) {
  if (!lifecycleGate.isOpen()) co_return;
  const std::optional<DmMessage> message = findChatMessageByClientMessageId(snapshot, clientMessageId, conversationId);
  if (!message || !isCurrentUsersMessage(*message, currentUserId) ||
      chatMessageDeliveryStateFromWireValue(message->status()) != ChatMessageDeliveryState::sending)
    co_return;
  outgoing.deliveryReconciler->resolveLocalFailure(clientMessageId, conversationId);
  updateMessageStatus(clientMessageId, conversationId, QString(chat_failure_codes::kAckTimeout), message->messageId(),
                      QStringLiteral("failed"));
  co_await persistAndEmit();
}

void LiveChatRepository::Private::restoreOutgoingAckWatchdogs(const Instant& now) {
  for (const ChatOutgoingAckRestore& restore : outgoingAckWatchdogsToRestore(snapshot, currentUserId, now))
    scheduleOutgoingAckWatchdog(restore.clientMessageId, restore.conversationId, restore.remainingMs);
}

void LiveChatRepository::Private::handleMessageStatusUpdated(const MessageStatusUpdatedEventData& payload,
                                                             const Instant& occurredAt) {
  const ChatOutgoingStatusDecision decision =
      decideOutgoingStatusUpdate(snapshot, payload, occurredAt, currentUserId, *outgoing.deliveryReconciler);
  switch (decision.kind) {
    case ChatOutgoingStatusDecision::Kind::ignore: return;
    case ChatOutgoingStatusDecision::Kind::serverFailure:
      ChatRepositoryPersistenceLifecycle::runDetached(applyOutgoingServerFailure(decision.clientMessageId, payload));
      return;
    case ChatOutgoingStatusDecision::Kind::applyStatus:
      updateMessageStatus(decision.clientMessageId, payload.conversationId, payload.failedReasonCode, payload.messageId,
                          decision.status);
      return;
    case ChatOutgoingStatusDecision::Kind::confirmRetrySent: {
      const DmMessage& sent = *decision.message;
      cancelOutgoingAckWatchdog(decision.clientMessageId, payload.conversationId);
      upsertMessage(sent);
      touchConversationForMessage(sent.conversationId(), chatMessagePreview(sent), sent.createdAt());
      return;
    }
  }
}

QCoro::Task<void> LiveChatRepository::Private::applyOutgoingServerFailure(QString clientMessageId,
                                                                          MessageStatusUpdatedEventData payload) {
  const QString conversationId = payload.conversationId;
  if (!findChatMessage(snapshot, clientMessageId, conversationId, payload.messageId, /*serverFirst=*/true)) co_return;
  const std::optional<ChatRepositoryLifecycleToken> token = lifecycleGate.capture();
  if (!token) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  const ChatOutgoingDeliveryReconciliationResult result =
      co_await outgoing.deliveryReconciliation.reconcileServerFailure(clientMessageId, conversationId);
  if (!guard || !lifecycleGate.isCurrent(*token)) co_return;
  const std::optional<DmMessage> message =
      findChatMessage(snapshot, clientMessageId, conversationId, payload.messageId, /*serverFirst=*/true);
  if (!message) co_return;
  if (applyOutgoingDeliveryResult(*message, result, payload.messageId, payload.failedReasonCode))
    co_await persistAndEmit();
}

bool LiveChatRepository::Private::applyOutgoingDeliveryResult(const DmMessage& message,
                                                              const ChatOutgoingDeliveryReconciliationResult& result,
                                                              const std::optional<QString>& failedServerId,
                                                              const std::optional<QString>& failureCode) {
  const ChatOutgoingDeliveryApplication application =
      tovan::applyOutgoingDeliveryResult(snapshot, message, result, failedServerId, failureCode, currentUserId, now());
  if (application.cancelWatchdog) cancelOutgoingAckWatchdog(message.clientMessageId(), message.conversationId());
  if (application.confirmDurableSent)
    outgoing.deliveryReconciler->confirmDurableSent(message.clientMessageId(), message.conversationId());
  if (application.upserted) {
    snapshot = application.upserted->snapshot;
    historyState.historyPagination.updateLoadedMessageIds(message.conversationId(),
                                                          application.upserted->conversationMessages);
  }
  return application.changed;
}

QList<DmMessage> LiveChatRepository::Private::capturePendingOutgoingMessages(const QString& conversationId) const {
  return tovan::capturePendingOutgoingMessages(snapshot, conversationId, *outgoing.deliveryReconciler, currentUserId);
}

void LiveChatRepository::Private::confirmDurableOutgoingFromHistory(const QString& conversationId,
                                                                    const QList<ChatHistoryMessageItem>& items,
                                                                    const QList<DmMessage>& captured) {
  for (const DmMessage& message : confirmedOutgoingFromHistory(captured, items, currentUserId)) {
    outgoing.deliveryReconciler->confirmDurableSent(message.clientMessageId(), conversationId);
    cancelOutgoingAckWatchdog(message.clientMessageId(), conversationId);
  }
}

void LiveChatRepository::Private::reconcilePendingOutgoingFromHistory(const QString& conversationId,
                                                                      const QList<ChatHistoryMessageItem>& items,
                                                                      const QList<DmMessage>& captured) {
  ChatPendingOutgoingReconciliation reconciled = tovan::reconcilePendingOutgoingFromHistory(
      snapshot, captured, items, outgoing.deliveryReconciliation, *outgoing.deliveryReconciler, now());
  for (const auto& [clientMessageId, watchedConversationId] : reconciled.cancelledWatchdogs)
    cancelOutgoingAckWatchdog(clientMessageId, watchedConversationId);
  if (!reconciled.changed) return;
  snapshot = std::move(reconciled.snapshot);
  historyState.historyPagination.updateLoadedMessageIds(conversationId, conversationMessages(conversationId));
}

QCoro::Task<void> LiveChatRepository::Private::reconcilePendingOutgoingAfterReconnect(
    std::function<bool()> isActive, std::optional<QString> refreshedConversationId) {
  if (!isActive()) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  const QStringList conversations = conversationsWithPendingOutgoing(snapshot, *outgoing.deliveryReconciler,
                                                                     refreshedConversationId.value_or(QString()));
  const QString opened = openedConversationId ? openedConversationId->trimmed() : QString();
  for (const QString& conversationId : conversations) {
    if (!guard || !isActive()) co_return;
    if (!opened.isEmpty() && conversationId.trimmed() == opened) continue;
    co_await refreshConversationPageOneSilently(conversationId, isActive);
  }
}

}  // namespace tovan
