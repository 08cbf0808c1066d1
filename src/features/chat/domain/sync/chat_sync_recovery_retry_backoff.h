#pragma once

#include <QtGlobal>

namespace tovan {

// The pause before the sync-recovery drain runs again after its pending-operation step failed: 1 s after the
// first failure, doubling with each further one up to 30 s. Reset by a successful pass or an explicit request.
class ChatSyncRecoveryRetryBackoff {
 public:
  static constexpr qint64 kInitialDelayMs = 1'000;
  static constexpr qint64 kMaxDelayMs = 30'000;

  // Counts one more failure and answers the delay before the next attempt.
  qint64 nextDelayMs();
  void reset() { m_failures = 0; }
  int consecutiveFailures() const { return m_failures; }

 private:
  int m_failures = 0;
};

}  // namespace tovan
