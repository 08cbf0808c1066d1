#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

class CredentialStoreException : public Error {
 public:
  using Error::Error;
};

// Protected credential storage of the current OS user. Secrets never go to the preference store.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, or none when nothing is stored under the key. Throws CredentialStoreException.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString secret) = 0;
  // Removing a missing entry succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system keyring (Secret Service on Linux) through qtkeychain, without its plaintext fallback.
class KeychainCredentialStore final : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString service = QStringLiteral("Tovan"));
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString secret) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString m_service;
};

// The process-wide credential store; tests install an InMemoryCredentialStore.
CredentialStore& defaultCredentialStore();
void setDefaultCredentialStore(CredentialStore* store);  // nullptr restores the keyring

}  // namespace tovan
