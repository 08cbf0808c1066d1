#pragma once

#include <QPointer>
#include <memory>

#include "core/storage/credential_store.h"
#include "features/auth/domain/auth_local_store.h"

namespace tovan {

class PreferenceStore;

// The stored login in the key-value store under "auth.persisted_state", with its access token kept apart
// in the protected credential store; the JSON holds "token" as "". A login stored with a clear token (by an
// older version) is rewritten in the protected form when read. Without a usable credential store the
// login is not kept across restarts: the token is never written in clear.
class PreferencesAuthLocalStore final : public AuthLocalStore {
 public:
  static inline const QString kStorageKey = QStringLiteral("auth.persisted_state");
  // Set while a signed-out login's protected token still has to be removed.
  static inline const QString kTokenRemovalPendingKey = QStringLiteral("auth.token_removal_pending");

  // Over the process-wide key-value store and the given credential store (the process-wide one by default).
  static QCoro::Task<std::shared_ptr<PreferencesAuthLocalStore>> create(
      CredentialStore* credentials = &defaultCredentialStore());

  // Without a credential store, logins are kept for the running process only.
  PreferencesAuthLocalStore(PreferenceStore* store, CredentialStore* credentials);

  // A value that does not read (not JSON, not an object, a missing key or a wrong type) is removed; so is
  // one without a token in either place. A credential store that fails to answer keeps the stored login
  // for the next start and reads as none for this run. Without a stored login, a token removal that failed
  // before is retried.
  QCoro::Task<std::optional<PersistedAuthState>> read() override;
  // Writes the token into the protected entry, then the JSON. Throws PreferenceWriteException when the
  // key-value store cannot write.
  QCoro::Task<void> save(PersistedAuthState state) override;
  // Removes the key and the protected entry. A failed removal of the entry is logged and retried at the
  // next start; the local sign-out completes either way.
  QCoro::Task<void> clear() override;

 private:
  QCoro::Task<void> retryPendingTokenRemoval();
  static QCoro::Task<void> removeProtectedToken(QPointer<PreferenceStore> store, CredentialStore* credentials);
  QCoro::Task<void> removeKey();

  QPointer<PreferenceStore> m_store;
  CredentialStore* m_credentials;
};

}  // namespace tovan
