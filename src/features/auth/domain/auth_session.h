#pragma once

#include <QString>

#include "features/auth/domain/auth_user.h"

namespace tovan {

// The result of a login.
struct AuthSession {
  QString token;
  AuthUser user;
  // The login created a new account.
  bool created = false;

  // Throws StateError "SessionEnvelope.data is required when code is 0." without data.
  static AuthSession fromEnvelope(const SessionEnvelope& envelope);
};

}  // namespace tovan
