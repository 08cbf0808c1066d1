#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The user as the authentication endpoints send it.
struct UserDto {
  QString id;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> avatarUrl;
  std::optional<QString> email;
  std::optional<QString> phone;
  QString presence;
  bool onboardingRequired = false;
  QDateTime createdAt;

  // Throws TypeError for a missing required key or a wrong type, FormatException for an unreadable "created_at".
  static UserDto fromJson(const QJsonObject& json);
  // The keys in the order above; leaves out "nickname" and "avatar_url" when absent, writes "email" and "phone"
  // as null when absent.
  JsonObject toJson() const;

  friend bool operator==(const UserDto&, const UserDto&) = default;
};

}  // namespace tovan
