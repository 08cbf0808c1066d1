#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <optional>

#include "features/chat/domain/outgoing/chat_outgoing_delivery_action.h"

// How the store uses this: one reconciler per store, shared with its reconciliation coordinator.
// - sendText/sendAttachments of an agent-directed message: registerInitialAgentSend before the first upsert;
//   retryMessage: registerRetryAttempt before the upsert.
// - Every local failure (socket unusable, write threw, ack timeout): resolveLocalFailure.
// - A matched "message.created" acknowledgement and a sent copy found in history: confirmDurableSent.
// - "message.status_updated" "sent": resolveRetryStatus; "failed": the coordinator's reconcileServerFailure.
// - Around a latest-page load: isPending to capture, beginPendingReconciliation for each captured message.
// - Session end, cache clear, dispose: clear(); a destructive operation on one conversation: clearConversation.
namespace tovan {

// Remembers, per outgoing message that needs it, whether it is the first send of an agent-directed message or a
// user retry, and decides what a server report means for it. Keys are (client message id, conversation id),
// both trimmed; blank ids are not refused and form their own key. A first send that is not agent-directed has
// no entry: a server failure for it is final at once.
class ChatOutgoingDeliveryReconciler {
 public:
  enum class Attempt { initialAgent, retry };
  enum class State { pending, reconciling, sent, failed };
  struct Entry {
    Attempt attempt = Attempt::initialAgent;
    State state = State::pending;
    bool historyReconciliationAttempted = false;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Both replace any entry of the key with a fresh pending one.
  void registerInitialAgentSend(const QString& clientMessageId, const QString& conversationId);
  void registerRetryAttempt(const QString& clientMessageId, const QString& conversationId);
  // Remove the entry; markFailed and markSent.
  ChatOutgoingDeliveryAction resolveLocalFailure(const QString& clientMessageId, const QString& conversationId);
  ChatOutgoingDeliveryAction confirmDurableSent(const QString& clientMessageId, const QString& conversationId);
  // A retry's status report: "sent" → markSent, "failed" → markFailed (both remove the entry), any other status
  // keepSending; ignore without an entry or for a first send.
  ChatOutgoingDeliveryAction resolveRetryStatus(const QString& clientMessageId, const QString& conversationId,
                                                const QString& status);
  // A server "failed" report: final (markFailed) unless it is the first report for an agent-directed first
  // send, which starts one history check (reconcileLatestHistory); a second report while that check runs or
  // after it keeps the message sending.
  ChatOutgoingDeliveryAction beginServerFailureReconciliation(const QString& clientMessageId,
                                                              const QString& conversationId);
  // A latest page was loaded: an agent-directed first send whose earlier history check failed is checked again.
  ChatOutgoingDeliveryAction beginPendingReconciliation(const QString& clientMessageId, const QString& conversationId);
  // The history check found no sent copy: a reconciling agent-directed first send fails.
  ChatOutgoingDeliveryAction completeHistoryReconciliation(const QString& clientMessageId,
                                                           const QString& conversationId);
  // The history request failed: a reconciling agent-directed first send goes back to pending. Always keepSending.
  ChatOutgoingDeliveryAction failHistoryReconciliation(const QString& clientMessageId, const QString& conversationId);
  // An entry exists in state pending or reconciling.
  bool isPending(const QString& clientMessageId, const QString& conversationId) const;

  // Removes every entry of the trimmed conversation id.
  void clearConversation(const QString& conversationId);
  void clear() { m_entries.clear(); }

  std::optional<Entry> entry(const QString& clientMessageId, const QString& conversationId) const;
  qsizetype size() const { return m_entries.size(); }

 private:
  using Key = QPair<QString, QString>;
  static Key keyOf(const QString& clientMessageId, const QString& conversationId);

  QHash<Key, Entry> m_entries;
};

}  // namespace tovan
