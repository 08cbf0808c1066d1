#pragma once

#include <qcoro/qcorotask.h>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/chat/domain/sync/chat_sync_recovery_result.h"

namespace tovan {

// Runs one bounded sync recovery: reads the account's sync version, loads the facts, reads the version again,
// and calls it stable once both reads agree, at most kChatSyncRecoveryMaxAttempts times. The activity check is
// asked after every step; an inactive recovery ends canceled. A failure of a read or of the load ends the
// recovery with that failure. A call while a recovery runs joins it (its own operations are not used).
class ChatSyncRecoveryCoordinator {
 public:
  using IsActive = std::function<bool()>;
  using ReadSyncVersion = std::function<QCoro::Task<qint64>()>;
  using LoadFacts = std::function<QCoro::Task<void>()>;

  QCoro::Task<ChatSyncRecoveryResult> recover(IsActive isActive, ReadSyncVersion readSyncVersion, LoadFacts loadFacts);
  bool isRunning() const { return m_running->has_value(); }

 private:
  using Running = OneShot<ChatSyncRecoveryResult>;
  static QCoro::Task<ChatSyncRecoveryResult> runAttempts(IsActive isActive, ReadSyncVersion readSyncVersion,
                                                         LoadFacts loadFacts);

  // Shared with the running recovery, which clears it when done even if the coordinator is gone.
  std::shared_ptr<std::optional<Running>> m_running = std::make_shared<std::optional<Running>>();
};

}  // namespace tovan
