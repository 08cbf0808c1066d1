#pragma once

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QHash>
#include <QMutex>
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

struct KeychainAnswer;

// The system keyring (Secret Service on Linux) through qtkeychain, without its plaintext fallback. Every job runs on
// one worker thread of the process; the tasks resume on the thread that awaits them.
class KeychainCredentialStore final : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString service = QStringLiteral("Tovan"));
  ~KeychainCredentialStore() override;
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString secret) override;
  QCoro::Task<void> remove(QString key) override;

  // Starts reading the key now; callable from any thread. The next read() of the key takes this read's answer,
  // unless a write or removal of the key came first.
  void prefetch(const QString& key);

 private:
  void dropPrefetched(const QString& key);

  QString m_service;
  QMutex m_prefetchMutex;
  QHash<QString, QFuture<KeychainAnswer>> m_prefetched;
};

// The process-wide credential store; tests install an InMemoryCredentialStore.
CredentialStore& defaultCredentialStore();
void setDefaultCredentialStore(CredentialStore* store);  // nullptr restores the keyring
// The keyring when it is the process-wide credential store; none when another store is installed.
KeychainCredentialStore* defaultKeychainCredentialStore();

}  // namespace tovan
