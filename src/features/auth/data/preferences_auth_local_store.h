#pragma once

#include <QPointer>
#include <memory>

#include "features/auth/domain/auth_local_store.h"

namespace tovan {

class CredentialStore;
class PreferenceStore;

// The stored login in the key-value store under "auth.persisted_state", with its access token kept apart
// in the protected credential store; the JSON holds "token" as "". A login stored with a clear token (by an
// older version) is rewritten in the protected form when read. Without a usable credential store the
// login is not kept across restarts: the token is never written in clear.
class PreferencesAuthLocalStore final : public AuthLocalStore {
 public:
  static inline const QString kStorageKey = QStringLiteral("auth.persisted_state");

  // Over the process-wide key-value and credential stores.
  static QCoro::Task<std::shared_ptr<PreferencesAuthLocalStore>> create();

  // Without a credential store, logins are kept for the running process only.
  PreferencesAuthLocalStore(PreferenceStore* store, CredentialStore* credentials);

  // A value that does not read (not JSON, not an object, a missing key or a wrong type) is removed; so is
  // one without a token in either place.
  QCoro::Task<std::optional<PersistedAuthState>> read() override;
  // Writes the token into the protected entry, then the JSON. Throws PreferenceWriteException when the
  // key-value store cannot write.
  QCoro::Task<void> save(PersistedAuthState state) override;
  // Removes the key and the protected entry.
  QCoro::Task<void> clear() override;

 private:
  QCoro::Task<std::optional<QString>> readProtectedToken();
  QCoro::Task<void> removeKey();

  QPointer<PreferenceStore> m_store;
  CredentialStore* m_credentials;
};

}  // namespace tovan
