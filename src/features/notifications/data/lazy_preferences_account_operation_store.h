#pragma once

#include "core/network/operations/account_operation_store.h"

namespace tovan {

// The account-operation journal over the preference store, opened at the first operation of any instance.
// All instances share one opening for the whole process; an opening that failed is tried again next time.
class LazyPreferencesAccountOperationStore : public AccountOperationStore {
 public:
  QCoro::Task<QList<PendingAccountOperation>> readAll(QString accountId) override;
  QCoro::Task<std::optional<PendingAccountOperation>> findByIntent(QString accountId, QString intentKey) override;
  QCoro::Task<void> upsert(QString accountId, PendingAccountOperation operation) override;
  QCoro::Task<void> remove(QString accountId, QString operationId) override;
};

}  // namespace tovan
