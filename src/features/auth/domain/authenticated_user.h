#pragma once

#include "features/auth/data/persisted_auth_state.h"
#include "features/auth/domain/user_profile.h"

namespace tovan {

// The result of a sign-in handed to the application root: the profile and the login it was made from.
struct AuthenticatedUser {
  UserProfile profile;
  PersistedAuthState state;

  static AuthenticatedUser fromPersistedAuthState(const PersistedAuthState& state) {
    return {UserProfile::fromPersistedAuthState(state), state};
  }
};

}  // namespace tovan
