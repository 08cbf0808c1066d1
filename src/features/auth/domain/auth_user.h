#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "features/auth/data/auth_envelope.h"

namespace tovan {

// The signed-in user as the server describes it.
struct AuthUser {
  QString id;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> avatarUrl;
  std::optional<QString> email;
  std::optional<QString> phone;
  QString presence;
  bool onboardingRequired = false;
  QDateTime createdAt;

  static AuthUser fromDto(const UserDto& dto);
  // Throws StateError "UserEnvelope.data is required when code is 0." without data.
  static AuthUser fromEnvelope(const UserEnvelope& envelope);
  UserDto toDto() const;

  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

}  // namespace tovan
