/*
 * Decides whether a pending message is marked sent, marked failed, kept sending or checked against
 * history. Registration creates the entry that the later calls look up, and final outcomes remove
 * it. For a first agent send, a server failure moves the entry to reconciling; completing the
 * check then fails the message, while a failed check returns it to pending for another try. The
 * methods only update entries and return an action, which the caller has to carry out.
 */
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"

#include "features/chat/domain/messages/chat_message_fields.h"

namespace tovan {

using Action = ChatOutgoingDeliveryAction;

ChatOutgoingDeliveryReconciler::Key ChatOutgoingDeliveryReconciler::keyOf(const QString& clientMessageId,
                                                                          const QString& conversationId) {
  return Key(clientMessageId.trimmed(), conversationId.trimmed());
}

void ChatOutgoingDeliveryReconciler::registerInitialAgentSend(const QString& clientMessageId,
                                                              const QString& conversationId) {
  // Overwriting also resets the history flag, so a message registered again is entitled to a new
  // history check.
  m_entries.insert(keyOf(clientMessageId, conversationId), Entry{Attempt::initialAgent, State::pending, false});
}

void ChatOutgoingDeliveryReconciler::registerRetryAttempt(const QString& clientMessageId,
                                                          const QString& conversationId) {
  m_entries.insert(keyOf(clientMessageId, conversationId), Entry{Attempt::retry, State::pending, false});
}

Action ChatOutgoingDeliveryReconciler::resolveLocalFailure(const QString& clientMessageId,
                                                           const QString& conversationId) {
  // With the entry gone, a late retry status is ignored and a history check still under way can no
  // longer decide the message.
  m_entries.remove(keyOf(clientMessageId, conversationId));
  return Action::markFailed;
}

Action ChatOutgoingDeliveryReconciler::confirmDurableSent(const QString& clientMessageId,
                                                          const QString& conversationId) {
  m_entries.remove(keyOf(clientMessageId, conversationId));
  return Action::markSent;
}

Action ChatOutgoingDeliveryReconciler::resolveRetryStatus(const QString& clientMessageId, const QString& conversationId,
                                                          const QString& status) {
  const Key key = keyOf(clientMessageId, conversationId);
  const auto it = m_entries.constFind(key);
  // A status report does not settle a first agent send, whose entry stays untouched here.
  if (it == m_entries.cend() || it->attempt != Attempt::retry) return Action::ignore;
  const QString normalized = chat_message_fields::normalized(status);
  if (normalized == QLatin1StringView("sent")) {
    m_entries.remove(key);
    return Action::markSent;
  }
  if (normalized == QLatin1StringView("failed")) {
    m_entries.remove(key);
    return Action::markFailed;
  }
  // The entry stays, so a later "sent" or "failed" can still settle the retry.
  return Action::keepSending;
}

Action ChatOutgoingDeliveryReconciler::beginServerFailureReconciliation(const QString& clientMessageId,
                                                                        const QString& conversationId) {
  const Key key = keyOf(clientMessageId, conversationId);
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return Action::markFailed;
  if (it->state == State::sent) return Action::ignore;
  // A retry gets no history check: its first server failure is final.
  if (it->attempt == Attempt::retry || it->state == State::failed) {
    m_entries.erase(it);
    return Action::markFailed;
  }
  // The flag outlives a failed history request. A second server report therefore does not start
  // another check, even when the state is back to pending; that is left to
  // beginPendingReconciliation.
  if (it->historyReconciliationAttempted) return Action::keepSending;
  it->historyReconciliationAttempted = true;
  it->state = State::reconciling;
  return Action::reconcileLatestHistory;
}

Action ChatOutgoingDeliveryReconciler::beginPendingReconciliation(const QString& clientMessageId,
                                                                  const QString& conversationId) {
  const auto it = m_entries.find(keyOf(clientMessageId, conversationId));
  // The flag is set only by a server failure report. Without this condition, loading a page could
  // start a check, and so a failure, for a message that is simply still waiting for its answer.
  if (it == m_entries.end() || it->attempt != Attempt::initialAgent || !it->historyReconciliationAttempted) {
    return Action::ignore;
  }
  switch (it->state) {
    case State::sent:
    case State::failed: return Action::ignore;
    // A check is already running, so a second one is not requested.
    case State::reconciling: return Action::keepSending;
    // The state must return to reconciling, because completeHistoryReconciliation ignores an entry
    // in any other state.
    case State::pending: it->state = State::reconciling; return Action::reconcileLatestHistory;
  }
  return Action::ignore;
}

Action ChatOutgoingDeliveryReconciler::completeHistoryReconciliation(const QString& clientMessageId,
                                                                     const QString& conversationId) {
  const auto it = m_entries.find(keyOf(clientMessageId, conversationId));
  // The history answer may come late. If the message was confirmed meanwhile its entry is gone,
  // and if it was retried the attempt differs; in both cases the old check must not fail it.
  if (it == m_entries.end() || it->attempt != Attempt::initialAgent || it->state != State::reconciling) {
    return Action::ignore;
  }
  m_entries.erase(it);
  return Action::markFailed;
}

Action ChatOutgoingDeliveryReconciler::failHistoryReconciliation(const QString& clientMessageId,
                                                                 const QString& conversationId) {
  const auto it = m_entries.find(keyOf(clientMessageId, conversationId));
  if (it != m_entries.end() && it->attempt == Attempt::initialAgent && it->state == State::reconciling) {
    // Only the state goes back; the history flag stays set, which is what lets the next loaded
    // page start the check again. Example: server failure, failed request, page loaded gives
    // reconcileLatestHistory, keepSending, reconcileLatestHistory.
    it->state = State::pending;
  }
  return Action::keepSending;
}

bool ChatOutgoingDeliveryReconciler::isPending(const QString& clientMessageId, const QString& conversationId) const {
  const auto it = m_entries.constFind(keyOf(clientMessageId, conversationId));
  // A message being checked against history still counts as pending, since its outcome is open.
  return it != m_entries.cend() && (it->state == State::pending || it->state == State::reconciling);
}

void ChatOutgoingDeliveryReconciler::clearConversation(const QString& conversationId) {
  const QString trimmed = conversationId.trimmed();
  // A blank id is not refused here: it removes the entries registered with a blank conversation
  // id.
  m_entries.removeIf([&](const auto& it) { return it.key().second == trimmed; });
}

std::optional<ChatOutgoingDeliveryReconciler::Entry> ChatOutgoingDeliveryReconciler::entry(
    const QString& clientMessageId, const QString& conversationId) const {
  const auto it = m_entries.constFind(keyOf(clientMessageId, conversationId));
  if (it == m_entries.cend()) return std::nullopt;
  // Returns a copy, so changing it does not affect the stored entry.
  return *it;
}

}  // namespace tovan
