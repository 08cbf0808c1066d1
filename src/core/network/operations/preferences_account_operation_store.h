#pragma once

#include <QPointer>

#include "core/network/operations/account_operation_store.h"

namespace tovan {

class PreferenceStore;

// The journal in the key-value preference store: one key per account ("account.operations." + the trimmed
// account id + ".v1") holding a compact JSON list, removed when the list is empty. Every read-modify-write of
// one account's key runs in one process-wide queue per key, shared by all instances, so owners holding
// separate instances (chat and notifications) never lose each other's records. A blank account id throws
// ArgumentError "accountId" before any store access; a journal that does not read is removed and reads as empty.
class PreferencesAccountOperationStore : public AccountOperationStore {
 public:
  explicit PreferencesAccountOperationStore(PreferenceStore* store);

  // Opens the process-wide preference store and returns a journal over it.
  static QCoro::Task<std::shared_ptr<PreferencesAccountOperationStore>> create();

  static QString storageKey(const QString& accountId);

  QCoro::Task<QList<PendingAccountOperation>> readAll(QString accountId) override;
  QCoro::Task<std::optional<PendingAccountOperation>> findByIntent(QString accountId, QString intentKey) override;
  QCoro::Task<void> upsert(QString accountId, PendingAccountOperation operation) override;
  QCoro::Task<void> remove(QString accountId, QString operationId) override;
  // Removes the account's whole journal.
  QCoro::Task<void> clear(QString accountId);

 private:
  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
