/*
 * Builds the login result from the server's envelope, converting the nested user on the way.
 */
#include "features/auth/domain/auth_session.h"

#include "core/errors/state_error.h"

namespace tovan {

AuthSession AuthSession::fromEnvelope(const SessionEnvelope& envelope) {
  if (!envelope.data) throw StateError(QStringLiteral("SessionEnvelope.data is required when code is 0."));
  const SessionDto& data = *envelope.data;
  // An absent flag counts as an existing account.
  return {data.token, AuthUser::fromDto(data.user), data.created.value_or(false)};
}

}  // namespace tovan
