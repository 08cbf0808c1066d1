#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "features/auth/data/user_dto.h"

namespace tovan {

// A login's answer: the access token and the user.
struct SessionDto {
  QString token;
  UserDto user;
  // True when the login created the account.
  std::optional<bool> created;

  static SessionDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

}  // namespace tovan
