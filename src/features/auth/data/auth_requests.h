#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The request bodies of the authentication endpoints, keys in the order they are sent. Every key is sent,
// unless marked otherwise.

struct CodeLoginRequest {
  // "email" or "sms".
  QString channel;
  QString identifier;
  QString code;
  QString platform;
  QString deviceInstanceId;
  // Sent only when present.
  std::optional<QString> invitationCode;
  JsonObject toJson() const;
};

struct LoginRequest {
  QString identifier;
  QString password;
  QString platform;
  QString deviceInstanceId;
  JsonObject toJson() const;
};

struct VerificationCodeRequest {
  QString identifier;
  QString channel;
  JsonObject toJson() const;
};

struct UpdateProfileRequest {
  QString nickname;
  QString avatarUrl;
  JsonObject toJson() const;
};

struct ChangePasswordRequest {
  QString password;
  JsonObject toJson() const;
};

struct CredentialVerificationCodeRequest {
  // The credential type, sent as "type".
  QString type;
  QString identifier;
  JsonObject toJson() const;
};

struct BindCredentialRequest {
  QString identifier;
  QString code;
  JsonObject toJson() const;
};

struct AccountCancellationCodeRequest {
  // Sent as "credential_type".
  QString selectedType;
  JsonObject toJson() const;
};

struct SubmitAccountCancellationRequest {
  // Sent as "credential_type".
  QString selectedType;
  QString code;
  JsonObject toJson() const;
};

}  // namespace tovan
