#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciliation_result.h"
#include "features/chat/model/chat_history_message_item.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

// How the store uses this: one coordinator per store over its ChatApi, its current user id and its reconciler.
// A "message.status_updated" "failed" report runs reconcileServerFailure detached; after the await the store
// checks its lifecycle gate, finds the message again and applies the result with applyOutgoingDeliveryResult
// (chat_outgoing_status_rules.h). completeFromHistory settles pending messages against a loaded latest page.
namespace tovan {

class ChatApi;
class ChatOutgoingDeliveryReconciler;

// Checks the conversation's latest history page before believing that an agent-directed first send failed: the
// message may have been stored although the agent's work failed.
class ChatOutgoingDeliveryReconciliationCoordinator {
 public:
  ChatOutgoingDeliveryReconciliationCoordinator(std::shared_ptr<ChatApi> api, QString currentUserId,
                                                std::shared_ptr<ChatOutgoingDeliveryReconciler> reconciler);

  // The reconciler's decision on a server failure; for the first failure of an agent-directed first send, the
  // latest page decides: its sent copy → markSent with it; none → markFailed; the request failed (an error, a
  // non-zero code or no data) → keepSending and the message stays pending. Never throws. The coordinator may
  // be destroyed while this runs.
  QCoro::Task<ChatOutgoingDeliveryReconciliationResult> reconcileServerFailure(QString clientMessageId,
                                                                               QString conversationId);
  // A matching sent item → confirmDurableSent and markSent with it; none → the reconciler's
  // completeHistoryReconciliation.
  ChatOutgoingDeliveryReconciliationResult completeFromHistory(const QString& clientMessageId,
                                                               const QString& conversationId,
                                                               const QList<ChatHistoryMessageItem>& items) const;

  const QString& currentUserId() const { return m_currentUserId; }

 private:
  std::shared_ptr<ChatApi> m_api;
  QString m_currentUserId;
  std::shared_ptr<ChatOutgoingDeliveryReconciler> m_reconciler;
};

struct ChatPendingOutgoingReconciliation {
  FriendDmSnapshot snapshot;
  bool changed = false;
  // (client message id, conversation id) of every message whose watchdog is to be cancelled.
  QList<QPair<QString, QString>> cancelledWatchdogs;
};

// After the page merge: every captured message that the reconciler lets be checked again
// (beginPendingReconciliation) is settled from the same page, against its current copy in the snapshot.
ChatPendingOutgoingReconciliation reconcilePendingOutgoingFromHistory(
    const FriendDmSnapshot& snapshot, const QList<DmMessage>& captured, const QList<ChatHistoryMessageItem>& items,
    const ChatOutgoingDeliveryReconciliationCoordinator& coordinator, ChatOutgoingDeliveryReconciler& reconciler,
    const Instant& now);

}  // namespace tovan
