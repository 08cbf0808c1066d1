/*
 * Copies the user between its transfer form and its domain form, directly or out of an envelope.
 */
#include "features/auth/domain/auth_user.h"

#include "core/errors/state_error.h"

namespace tovan {

AuthUser AuthUser::fromDto(const UserDto& dto) {
  // The values are matched by position, so their order must follow the member declarations;
  // swapped texts would still compile.
  return {dto.id,    dto.displayName, dto.nickname,           dto.avatarUrl, dto.email,
          dto.phone, dto.presence,    dto.onboardingRequired, dto.createdAt};
}

AuthUser AuthUser::fromEnvelope(const UserEnvelope& envelope) {
  if (!envelope.data) throw StateError(QStringLiteral("UserEnvelope.data is required when code is 0."));
  return fromDto(*envelope.data);
}

UserDto AuthUser::toDto() const {
  return {id, displayName, nickname, avatarUrl, email, phone, presence, onboardingRequired, createdAt};
}

}  // namespace tovan
