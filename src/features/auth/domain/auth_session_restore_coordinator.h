#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <optional>

#include "features/auth/data/persisted_auth_state.h"
#include "features/auth/domain/auth_user.h"

namespace tovan {

enum class AuthSessionRestoreFailureReason {
  // Nothing was stored.
  noCredentials,
  // The server ended the session.
  expired,
  // Another device of the same kind signed in.
  replaced,
  // Any other failure, the network included.
  unavailable,
};

struct AuthSessionRestoreResult {
  std::optional<PersistedAuthState> restoredState;
  std::optional<AuthSessionRestoreFailureReason> failureReason;
  // The stored login must be removed.
  bool clearStored = false;
  std::optional<QString> message;
};

// Decides at start whether the stored login is still valid by asking the server for its user.
class AuthSessionRestoreCoordinator {
 public:
  // Loads the server's user for an access token.
  using UserLoader = std::function<QCoro::Task<AuthUser>(QString token)>;

  explicit AuthSessionRestoreCoordinator(UserLoader loadUser) : m_loadUser(std::move(loadUser)) {}

  // Never fails: every outcome is a result.
  QCoro::Task<AuthSessionRestoreResult> restore(std::optional<PersistedAuthState> stored) const;

 private:
  UserLoader m_loadUser;
};

}  // namespace tovan
