/*
 * Keeps secrets in a plain hash behind the coroutine interface of CredentialStore.
 */
#pragma once

#include <QHash>

#include "core/storage/credential_store.h"

namespace tovan::testing {

// Credential storage in memory, with a switch to make every call fail.
class InMemoryCredentialStore final : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    failIfAsked();
    // Tells a missing key from one stored with an empty secret.
    if (!entries.contains(key)) co_return std::nullopt;
    co_return entries.value(key);
  }
  QCoro::Task<void> write(QString key, QString secret) override {
    failIfAsked();
    entries.insert(key, secret);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    failIfAsked();
    entries.remove(key);
    co_return;
  }

  QHash<QString, QString> entries;
  bool failing = false;

 private:
  // Called inside the coroutines, so the exception is kept in the task and surfaces where that is
  // awaited.
  void failIfAsked() const {
    if (failing) throw CredentialStoreException("credential store unavailable");
  }
};

}  // namespace tovan::testing
