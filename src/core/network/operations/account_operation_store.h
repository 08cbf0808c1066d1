#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <optional>

#include "core/network/operations/pending_account_operation.h"

namespace tovan {

// The per-account journal of started account operations.
class AccountOperationStore {
 public:
  virtual ~AccountOperationStore() = default;

  virtual QCoro::Task<QList<PendingAccountOperation>> readAll(QString accountId) = 0;
  // The first record whose intent key equals the text exactly.
  virtual QCoro::Task<std::optional<PendingAccountOperation>> findByIntent(QString accountId, QString intentKey) = 0;
  // Replaces the record with the same operation id in its place, or appends it.
  virtual QCoro::Task<void> upsert(QString accountId, PendingAccountOperation operation) = 0;
  // Drops every record with the operation id.
  virtual QCoro::Task<void> remove(QString accountId, QString operationId) = 0;
};

}  // namespace tovan
