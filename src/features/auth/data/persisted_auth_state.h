#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "features/auth/data/user_dto.h"

namespace tovan {

struct AuthSession;

// The stored login: the access token, the user as last received, and the interface's own values.
struct PersistedAuthState {
  QString token;
  UserDto user;
  // Which of the six built-in avatars the interface shows.
  int avatarIndex = 0;
  QString signature;
  bool passwordSet = false;

  // The session's token and user with the given values; the password is taken as set.
  static PersistedAuthState fromSession(const AuthSession& session, int avatarIndex, const QString& signature);

  PersistedAuthState copyWith(std::optional<QString> token = std::nullopt, std::optional<UserDto> user = std::nullopt,
                              std::optional<int> avatarIndex = std::nullopt,
                              std::optional<QString> signature = std::nullopt,
                              std::optional<bool> passwordSet = std::nullopt) const;

  // {"token", "user", "avatar_index", "signature", "password_set"}; every key is required on reading and
  // "avatar_index" may be any number. Throws TypeError (FormatException for an unreadable time).
  static PersistedAuthState fromJson(const QJsonObject& json);
  // The keys in the order above.
  JsonObject toJson() const;

  friend bool operator==(const PersistedAuthState&, const PersistedAuthState&) = default;
};

}  // namespace tovan
