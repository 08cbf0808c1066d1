#pragma once

#include <qcoro/qcorotask.h>

#include "core/time/instant.h"

namespace tovan {

// Told by the chat store about the life of the account's chat cache, so that what belongs to it (the text
// drafts) follows the same rules.
class ChatCacheLifecycleObserver {
 public:
  virtual ~ChatCacheLifecycleObserver() = default;

  // The cache was kept read-only at that time (UTC) when the session ended.
  virtual QCoro::Task<void> onSessionRetained(Instant retainedAt) = 0;
  // The server answered after a read-only restore; the cache is writable again.
  virtual QCoro::Task<void> onRetentionUnlocked() = 0;
  // The account's chat cache was wiped.
  virtual QCoro::Task<void> onAccountCacheCleared() = 0;
};

}  // namespace tovan
