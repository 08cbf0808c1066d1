#pragma once

#include <QString>
#include <optional>

namespace tovan {

struct PersistedAuthState;

// The fields of a stored login a profile is made from: its user record and the login's own values.
struct StoredLoginProfileSource {
  QString userId;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> avatarUrl;
  int avatarIndex = 0;
  QString signature;
  bool passwordSet = false;
};

// The signed-in user as the screens show it.
struct UserProfile {
  QString id;
  // The trimmed nickname when not blank, else the display name.
  QString name;
  QString displayName;
  QString account;
  int avatarIndex = 0;
  QString avatarUrl;
  QString signature;
  bool passwordSet = false;

  // name from the trimmed nickname, account from the trimmed e-mail, else the phone as stored, else "".
  static UserProfile fromStoredLogin(const StoredLoginProfileSource& login);
  // The same, from the stored login's user and values.
  static UserProfile fromPersistedAuthState(const PersistedAuthState& state);
};

}  // namespace tovan
