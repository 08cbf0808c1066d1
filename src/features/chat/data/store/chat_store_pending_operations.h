#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/network/operations/account_operation_coordinator.h"
#include "core/network/operations/account_operation_resolution.h"
#include "core/network/operations/pending_account_operation.h"
#include "features/chat/domain/session/chat_destructive_action_result.h"

namespace tovan {

class AccountOperationGateway;
class AccountOperationStore;
class Clock;

// The chat store's journaled account operations: the journal, the coordinator that runs and resumes the
// operations, and the recovery of the operations left pending, of which one runs at a time. Applying an
// operation's outcome to the conversations is the store's part, reached through the port.
class ChatStorePendingOperations final : public QObject {
  Q_OBJECT
 public:
  struct Port {
    // Whether the store's lifecycle gate is open.
    std::function<bool()> isOpen;
    // Applies the outcome of a resumed operation to the store.
    std::function<QCoro::Task<ChatDestructiveActionResult>(PendingAccountOperation, AccountOperationResolution)>
        resolveRecoveredChatOperation;
  };

  ChatStorePendingOperations(QString accountId, std::shared_ptr<AccountOperationGateway> gateway,
                             std::shared_ptr<AccountOperationStore> journal, Clock* clock, Port port);
  ~ChatStorePendingOperations() override;

  AccountOperationCoordinator& coordinator() { return *accountOperationCoordinator; }
  const std::shared_ptr<AccountOperationStore>& journal() const { return accountOperationStore; }

  // Resumes every journaled operation and applies its outcome; joins the recovery that runs. Returns at once
  // while the gate is closed; raises when the journal could not be read.
  QCoro::Task<void> recoverPendingChatOperations();
  // Empties the account's journal (shared with the account's notification operations, which go with it).
  QCoro::Task<void> clearAccountOperationJournal();

 private:
  QCoro::Task<void> runPendingChatOperationRecovery(OneShot<bool> done);

  QString m_accountId;
  Port m_port;
  std::shared_ptr<AccountOperationStore> accountOperationStore;
  std::unique_ptr<AccountOperationCoordinator> accountOperationCoordinator;
  // Completes (with true) when the running recovery of pending account operations ends.
  std::optional<OneShot<bool>> pendingOperationRecovery;
};

}  // namespace tovan
