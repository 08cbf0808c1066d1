#pragma once

#include <QString>

#include "core/time/instant.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// Clean-up of a snapshot read from storage, per conversation: the current user's messages still "sending"
// 10 s after creation fail with "LOCAL_ACK_TIMEOUT", agent display anchors are reconciled, legacy "not_sent"
// messages are migrated and local messages anchored, and the list is sorted for display. Answers the very same
// snapshot object when no list changed, else a copy updated at now.
FriendDmSnapshot reconcileRestoredMessageDisplaySequences(const FriendDmSnapshot& snapshot,
                                                          const QString& currentUserId, const Instant& now);

}  // namespace tovan
