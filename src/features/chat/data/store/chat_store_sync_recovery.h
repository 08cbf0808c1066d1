#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/chat/domain/sync/chat_sync_recovery_result.h"
#include "features/chat/domain/sync/chat_sync_recovery_retry_backoff.h"

namespace tovan {

class Clock;
class ClockTimer;

// The chat store's sync recovery: counts recovery requests and drains them, one pass at a time, until every
// request counted before a pass started is handled. A pass resumes the journaled account operations and then
// recovers the current facts; when resuming the operations failed, the drain runs again after a growing delay
// and, while that delay runs, requests are only counted.
class ChatStoreSyncRecovery final : public QObject {
  Q_OBJECT
 public:
  // What the drain needs from the store.
  struct Port {
    // Whether the store's lifecycle gate is open.
    std::function<bool()> isOpen;
    // Resumes the journaled account operations; raises when that failed.
    std::function<QCoro::Task<void>()> recoverPendingOperations;
    // Loads and merges the current facts; never raises.
    std::function<QCoro::Task<ChatSyncRecoveryResult>()> recoverFacts;
  };

  ChatStoreSyncRecovery(Clock& clock, Port port);
  ~ChatStoreSyncRecovery() override;

  // Counts a request and answers the running drain, or canceled when the gate is closed. Does not wait out the
  // retry delay of a failed pass.
  QCoro::Task<ChatSyncRecoveryResult> requestChatSyncRecovery();
  // Counts a request and starts a drain unless one runs or a retry delay runs.
  void requestChatSyncRecoveryInternal();
  // The running (or newly started) drain; none while the gate is closed or a retry delay runs.
  std::optional<OneShot<ChatSyncRecoveryResult>> ensureChatSyncRecoveryDrain();
  void stopChatSyncRecoveryRetry();

 private:
  QCoro::Task<void> runChatSyncRecoveryDrain(OneShot<ChatSyncRecoveryResult> drain);
  // Raises when resuming the pending operations failed.
  QCoro::Task<ChatSyncRecoveryResult> drainChatSyncRecoverySignals();

  Clock& m_clock;
  Port m_port;
  ChatSyncRecoveryRetryBackoff syncRecoveryBackoff;
  std::unique_ptr<ClockTimer> syncRecoveryRetryTimer;
  qint64 syncRecoveryRequests = 0;
  qint64 syncRecoveryHandled = 0;
  std::optional<OneShot<ChatSyncRecoveryResult>> syncRecoveryDrain;
};

}  // namespace tovan
