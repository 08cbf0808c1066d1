/*
 * Derives each pause from the failure count: 1, 2, 4, 8, 16, then 30 s, as the doubling stops at
 * 32 and is cut.
 */
#include "features/chat/domain/sync/chat_sync_recovery_retry_backoff.h"

namespace tovan {

qint64 ChatSyncRecoveryRetryBackoff::nextDelayMs() {
  qint64 delay = kInitialDelayMs;
  for (int i = 0; i < m_failures && delay < kMaxDelayMs; ++i) delay *= 2;
  ++m_failures;
  return qMin(delay, kMaxDelayMs);
}

}  // namespace tovan
