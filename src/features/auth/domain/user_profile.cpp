/*
 * Makes the profile from a stored login, choosing the name and account through fallbacks and
 * turning absent texts into empty ones. A persisted state is first flattened into the source
 * struct, so both ways in share the same rules.
 */
#include "features/auth/domain/user_profile.h"

#include "features/auth/data/persisted_auth_state.h"

namespace tovan {

UserProfile UserProfile::fromStoredLogin(const StoredLoginProfileSource& login) {
  UserProfile profile;
  profile.id = login.userId;
  profile.displayName = login.displayName;
  const QString nickname = login.nickname.value_or(QString()).trimmed();
  // A blank nickname counts as absent, while " Bo " is shown as "Bo".
  profile.name = nickname.isEmpty() ? login.displayName : nickname;
  const QString email = login.email.value_or(QString()).trimmed();
  // The phone is taken as stored, blanks included.
  profile.account = !email.isEmpty() ? email : login.phone.value_or(QString());
  profile.avatarIndex = login.avatarIndex;
  profile.avatarUrl = login.avatarUrl.value_or(QString());
  profile.signature = login.signature;
  profile.passwordSet = login.passwordSet;
  return profile;
}

UserProfile UserProfile::fromPersistedAuthState(const PersistedAuthState& state) {
  const UserDto& user = state.user;
  // Matched by position: the avatar address comes after the phone here, unlike in UserDto.
  return fromStoredLogin({user.id, user.displayName, user.nickname, user.email, user.phone, user.avatarUrl,
                          state.avatarIndex, state.signature, state.passwordSet});
}

}  // namespace tovan
