/*
 * Builds, copies and serializes the login record that is kept between runs. A record starts from a
 * session, is changed by making copies, and passes through JSON on its way to and from storage.
 * Reading is strict: the first bad field throws, so no partly filled record gets out.
 */
#include "features/auth/data/persisted_auth_state.h"

#include <limits>

#include "core/errors/type_error.h"
#include "features/auth/data/auth_json_fields.h"
#include "features/auth/domain/auth_session.h"

namespace tovan {

PersistedAuthState PersistedAuthState::fromSession(const AuthSession& session, int avatarIndex,
                                                   const QString& signature) {
  // Filled by position in the order of the struct's fields; the final true is passwordSet.
  return {session.token, session.user.toDto(), avatarIndex, signature, true};
}

PersistedAuthState PersistedAuthState::copyWith(std::optional<QString> newToken, std::optional<UserDto> newUser,
                                                std::optional<int> newAvatarIndex, std::optional<QString> newSignature,
                                                std::optional<bool> newPasswordSet) const {
  // An argument left out keeps the current value, while an empty text counts as a value: passing
  // QString() as the token clears it.
  return {newToken.value_or(token), newUser.value_or(user), newAvatarIndex.value_or(avatarIndex),
          newSignature.value_or(signature), newPasswordSet.value_or(passwordSet)};
}

PersistedAuthState PersistedAuthState::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("PersistedAuthState");
  PersistedAuthState state;
  // The key must be there, but its text may be empty. The local store relies on this, as it saves
  // the record with the token blanked.
  state.token = requiredText(json, QStringLiteral("token"), record);
  state.user = UserDto::fromJson(requiredObject(json, QStringLiteral("user"), record));
  const qint64 index = requiredInteger(json, QStringLiteral("avatar_index"), record);
  // Tested before the cast, which would otherwise wrap a large number into an unrelated index.
  if (index < std::numeric_limits<int>::min() || index > std::numeric_limits<int>::max()) {
    throw TypeError(QStringLiteral("PersistedAuthState: \"avatar_index\" is out of range"));
  }
  state.avatarIndex = static_cast<int>(index);
  state.signature = requiredText(json, QStringLiteral("signature"), record);
  state.passwordSet = requiredFlag(json, QStringLiteral("password_set"), record);
  return state;
}

JsonObject PersistedAuthState::toJson() const {
  // The token is written as it stands; whoever stores the result must blank it first if it is kept
  // elsewhere.
  return {{QStringLiteral("token"), token},
          {QStringLiteral("user"), user.toJson()},
          {QStringLiteral("avatar_index"), avatarIndex},
          {QStringLiteral("signature"), signature},
          {QStringLiteral("password_set"), passwordSet}};
}

}  // namespace tovan
