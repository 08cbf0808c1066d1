#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>

#include "core/network/operations/account_operation_envelope.h"
#include "core/network/operations/account_operation_gateway.h"
#include "core/network/operations/account_operation_intent.h"
#include "core/network/operations/account_operation_resolution.h"
#include "core/network/operations/account_operation_store.h"

namespace tovan {

class Clock;

// Runs the idempotent account operations of one signed-in account: journals each operation before sending it,
// reuses the journaled id for the same intent, polls a processing operation after 250, 750 and 1500 ms,
// validates every answer strictly and resolves each run to one outcome. Concurrent callers of one intent key
// share one run. Format errors (contract errors included) reach the caller; every other failure of the
// mutation or of a status read becomes pending, or canceled once the authority changed or the coordinator
// was disposed. Runs keep what they need alive, so the coordinator may be destroyed while they finish.
class AccountOperationCoordinator {
 public:
  // The caller's mutation: sends the operation id as "Idempotency-Key" and returns the answer.
  using Request = std::function<QCoro::Task<AccountOperationEnvelope>(QString operationId)>;
  using IdGenerator = std::function<QString()>;

  // The generator defaults to newUuidV4, the clock to the default clock.
  AccountOperationCoordinator(QString accountId, std::shared_ptr<AccountOperationGateway> gateway,
                              std::shared_ptr<AccountOperationStore> journal, IdGenerator newId = {},
                              Clock* clock = nullptr);
  // Disposes.
  ~AccountOperationCoordinator();
  AccountOperationCoordinator(const AccountOperationCoordinator&) = delete;
  AccountOperationCoordinator& operator=(const AccountOperationCoordinator&) = delete;

  // Throws StateError once disposed and ArgumentError "intent.intentKey" for a blank key, before any journal
  // access.
  QCoro::Task<AccountOperationResolution> execute(AccountOperationIntent intent, Request request);
  // Reads a journaled operation's status again and resolves it.
  QCoro::Task<AccountOperationResolution> resume(PendingAccountOperation operation);
  // Removes the journal entry after the caller applied a succeeded result or a current result.
  QCoro::Task<void> acknowledge(QString operationId);
  // Every run in progress ends as canceled at its next step; new runs work as before.
  void invalidateAuthority();
  void dispose();
  bool isDisposed() const;

 private:
  friend class AccountOperationRun;
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace tovan
