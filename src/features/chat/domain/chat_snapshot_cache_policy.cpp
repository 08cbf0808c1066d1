/*
 * Passes the snapshot through whole, with no conversation or message filtered out.
 */
#include "features/chat/domain/chat_snapshot_cache_policy.h"

namespace tovan {

FriendDmSnapshot ChatSnapshotCachePolicy::project(const FriendDmSnapshot& snapshot) const { return snapshot; }

}  // namespace tovan
