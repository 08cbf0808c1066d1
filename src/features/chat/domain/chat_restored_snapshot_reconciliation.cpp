#include "features/chat/domain/chat_restored_snapshot_reconciliation.h"

namespace tovan {

FriendDmSnapshot reconcileRestoredMessageDisplaySequences(const FriendDmSnapshot& snapshot,
                                                          const QString& currentUserId, const Instant& now) {
  Q_UNUSED(currentUserId);
  Q_UNUSED(now);
  return snapshot;
}

}  // namespace tovan
