/*
 * Recovers the account operations left in the journal by resuming them through the coordinator and
 * handing each outcome to the port, which applies it to the store. Callers that arrive during a
 * recovery share its one-shot result instead of starting a second pass over the same journal. The
 * object may be destroyed during a wait, so the recovery checks a guard before touching members
 * again, while the clearing works on local copies.
 */
#include "features/chat/data/store/chat_store_pending_operations.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/operations/account_operation_store.h"
#include "core/network/operations/preferences_account_operation_store.h"

namespace tovan {

// The coordinator is built from the account id and the journal members, so both must stay declared
// before it.
ChatStorePendingOperations::ChatStorePendingOperations(QString accountId,
                                                       std::shared_ptr<AccountOperationGateway> gateway,
                                                       std::shared_ptr<AccountOperationStore> journal, Clock* clock,
                                                       Port port)
    : m_accountId(std::move(accountId)),
      m_port(std::move(port)),
      accountOperationStore(std::move(journal)),
      accountOperationCoordinator(std::make_unique<AccountOperationCoordinator>(
          m_accountId, std::move(gateway), accountOperationStore, AccountOperationCoordinator::IdGenerator(), clock)) {}

ChatStorePendingOperations::~ChatStorePendingOperations() = default;

QCoro::Task<void> ChatStorePendingOperations::recoverPendingChatOperations() {
  if (!m_port.isOpen()) co_return;
  std::optional<OneShot<bool>> running = pendingOperationRecovery;
  if (!running) {
    // The recovery may end before runDetached returns; wait on this copy.
    OneShot<bool> done;
    // Set before the start, because the recovery clears this slot when it ends, possibly before
    // the call below returns.
    running = done;
    pendingOperationRecovery = done;
    runDetached(runPendingChatOperationRecovery(done), QStringLiteral("chat pending operation recovery"));
  }
  co_await running->wait();
}

QCoro::Task<void> ChatStorePendingOperations::runPendingChatOperationRecovery(OneShot<bool> done) {
  const AwaitGuard guard(this);
  std::exception_ptr failure;
  try {
    const std::shared_ptr<AccountOperationStore> journal = accountOperationStore;
    const QList<PendingAccountOperation> pending = co_await journal->readAll(m_accountId);
    for (const PendingAccountOperation& operation : pending) {
      // Checked again after the resume: an outcome that arrives once the gate has closed is not
      // applied. Stopping early still completes the one-shot with true.
      if (!guard || !guard->m_port.isOpen()) break;
      try {
        const AccountOperationResolution resolution = co_await guard->accountOperationCoordinator->resume(operation);
        if (!guard || !guard->m_port.isOpen()) break;
        co_await guard->m_port.resolveRecoveredChatOperation(operation, resolution);
      } catch (...) {
        // One entry's failure does not stop the others.
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The slot is emptied before waiters are released, so a caller arriving afterwards starts a new
  // recovery rather than joining the finished one.
  if (guard && guard->pendingOperationRecovery && guard->pendingOperationRecovery->sameAs(done)) {
    guard->pendingOperationRecovery.reset();
  }
  if (failure) {
    done.fail(failure);
  } else {
    done.complete(true);
  }
}

QCoro::Task<void> ChatStorePendingOperations::clearAccountOperationJournal() {
  // The journal is shared with the account's notification operations, which are dropped with it.
  const std::shared_ptr<AccountOperationStore> journal = accountOperationStore;
  // Copied so that nothing below reads a member after a wait.
  const QString accountId = m_accountId;
  if (const auto preferences = std::dynamic_pointer_cast<PreferencesAccountOperationStore>(journal)) {
    co_await preferences->clear(accountId);
    co_return;
  }
  // Other journals are emptied entry by entry, so a failing removal leaves the later entries in
  // place.
  const QList<PendingAccountOperation> pending = co_await journal->readAll(accountId);
  for (const PendingAccountOperation& operation : pending) co_await journal->remove(accountId, operation.operationId);
}

}  // namespace tovan
