#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tovan {

// The request bodies of the authentication endpoints. Every key is sent, unless marked otherwise.

struct CodeLoginRequest {
  // "email" or "sms".
  QString channel;
  QString identifier;
  QString code;
  QString platform;
  QString deviceInstanceId;
  // Sent only when present.
  std::optional<QString> invitationCode;
  QJsonObject toJson() const;
};

struct LoginRequest {
  QString identifier;
  QString password;
  QString platform;
  QString deviceInstanceId;
  QJsonObject toJson() const;
};

struct VerificationCodeRequest {
  QString identifier;
  QString channel;
  QJsonObject toJson() const;
};

struct UpdateProfileRequest {
  QString nickname;
  QString avatarUrl;
  QJsonObject toJson() const;
};

struct ChangePasswordRequest {
  QString password;
  QJsonObject toJson() const;
};

struct CredentialVerificationCodeRequest {
  // The credential type, sent as "type".
  QString type;
  QString identifier;
  QJsonObject toJson() const;
};

struct BindCredentialRequest {
  QString identifier;
  QString code;
  QJsonObject toJson() const;
};

struct AccountCancellationCodeRequest {
  // Sent as "credential_type".
  QString selectedType;
  QJsonObject toJson() const;
};

struct SubmitAccountCancellationRequest {
  // Sent as "credential_type".
  QString selectedType;
  QString code;
  QJsonObject toJson() const;
};

}  // namespace tovan
