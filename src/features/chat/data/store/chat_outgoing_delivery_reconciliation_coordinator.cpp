/*
 * Settles outgoing messages whose delivery is in doubt by looking for their sent copy among
 * history items. A server failure first asks the reconciler and fetches a page only when it
 * answers reconcileLatestHistory, while pending messages are matched against items the caller
 * already holds. Both paths end in completeWith, so a match has the same effect in either. On
 * both, the reconciler's begin call comes before its confirm, complete or fail call for the same
 * pair of client message id and conversation id.
 */
#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"

#include "features/chat/data/transport/chat_api.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "features/chat/domain/outgoing/chat_outgoing_status_rules.h"

namespace tovan {

using Action = ChatOutgoingDeliveryAction;
using Result = ChatOutgoingDeliveryReconciliationResult;

namespace {

Result completeWith(ChatOutgoingDeliveryReconciler& reconciler, const QString& currentUserId,
                    const QString& clientMessageId, const QString& conversationId,
                    const QList<ChatHistoryMessageItem>& items) {
  // The reconciler learns of the match before the result leaves, and the matched item travels with
  // it so that the caller can apply the server's copy. Without a match the reconciler alone picks
  // the action.
  if (std::optional<ChatHistoryMessageItem> item =
          matchingSentHistoryItem(clientMessageId, conversationId, items, currentUserId)) {
    reconciler.confirmDurableSent(clientMessageId, conversationId);
    return {Action::markSent, std::move(item)};
  }
  return {reconciler.completeHistoryReconciliation(clientMessageId, conversationId), std::nullopt};
}

// Free of the coordinator, so that it may go away during the request.
QCoro::Task<Result> reconcile(std::shared_ptr<ChatApi> api, QString currentUserId,
                              std::shared_ptr<ChatOutgoingDeliveryReconciler> reconciler, QString clientMessageId,
                              QString conversationId) {
  const Action action = reconciler->beginServerFailureReconciliation(clientMessageId, conversationId);
  // Any other action is final: it goes back without an item, and no request is sent.
  if (action != Action::reconcileLatestHistory) co_return Result{action, std::nullopt};
  QList<ChatHistoryMessageItem> items;
  // Tells an empty page from a failed request. Code 0 with data but no items still reaches
  // completeWith, finds no match and completes the reconciliation; code 5, missing data or an
  // exception leaves this false and ends in failHistoryReconciliation.
  bool loaded = false;
  try {
    const ChatHistoryMessagesEnvelope envelope = co_await api->listMessages(conversationId);
    if (envelope.code == 0 && envelope.data) {
      items = envelope.data->items;
      loaded = true;
    }
  } catch (...) {
  }
  if (!loaded) co_return Result{reconciler->failHistoryReconciliation(clientMessageId, conversationId), std::nullopt};
  co_return completeWith(*reconciler, currentUserId, clientMessageId, conversationId, items);
}

}  // namespace

ChatOutgoingDeliveryReconciliationCoordinator::ChatOutgoingDeliveryReconciliationCoordinator(
    std::shared_ptr<ChatApi> api, QString currentUserId, std::shared_ptr<ChatOutgoingDeliveryReconciler> reconciler)
    : m_api(std::move(api)), m_currentUserId(std::move(currentUserId)), m_reconciler(std::move(reconciler)) {}

QCoro::Task<Result> ChatOutgoingDeliveryReconciliationCoordinator::reconcileServerFailure(QString clientMessageId,
                                                                                          QString conversationId) {
  // Not a coroutine itself: the members are copied into reconcile's parameters at the call, so the
  // running task never reads this object.
  return reconcile(m_api, m_currentUserId, m_reconciler, std::move(clientMessageId), std::move(conversationId));
}

Result ChatOutgoingDeliveryReconciliationCoordinator::completeFromHistory(
    const QString& clientMessageId, const QString& conversationId, const QList<ChatHistoryMessageItem>& items) const {
  return completeWith(*m_reconciler, m_currentUserId, clientMessageId, conversationId, items);
}

ChatPendingOutgoingReconciliation reconcilePendingOutgoingFromHistory(
    const FriendDmSnapshot& snapshot, const QList<DmMessage>& captured, const QList<ChatHistoryMessageItem>& items,
    const ChatOutgoingDeliveryReconciliationCoordinator& coordinator, ChatOutgoingDeliveryReconciler& reconciler,
    const Instant& now) {
  // Starts as a copy of the input and is replaced after each upsert, so a later captured message
  // is looked up in a snapshot that already holds the earlier changes.
  ChatPendingOutgoingReconciliation outcome{snapshot, false, {}};
  for (const DmMessage& capturedMessage : captured) {
    const QString& clientId = capturedMessage.clientMessageId();
    const QString& conversationId = capturedMessage.conversationId();
    const Action action = reconciler.beginPendingReconciliation(clientId, conversationId);
    if (action != Action::reconcileLatestHistory) continue;
    const ChatOutgoingDeliveryReconciliationResult result =
        coordinator.completeFromHistory(clientId, conversationId, items);
    // The page merge may have replaced the captured copy.
    const DmMessage message =
        findChatMessageByClientMessageId(outcome.snapshot, clientId, conversationId).value_or(capturedMessage);
    ChatOutgoingDeliveryApplication application = applyOutgoingDeliveryResult(
        outcome.snapshot, message, result, std::nullopt, std::nullopt, coordinator.currentUserId(), now);
    // After a match completeWith has already confirmed this pair, so a set flag then confirms it a
    // second time.
    if (application.confirmDurableSent) reconciler.confirmDurableSent(clientId, conversationId);
    if (application.cancelWatchdog) outcome.cancelledWatchdogs.append({clientId, conversationId});
    // Only an upsert counts as a change. A message can add a watchdog to the list while changed
    // stays false, so the caller has to look at both.
    if (application.upserted) {
      outcome.snapshot = std::move(application.upserted->snapshot);
      outcome.changed = true;
    }
  }
  return outcome;
}

}  // namespace tovan
