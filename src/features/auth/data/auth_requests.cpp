#include "features/auth/data/auth_requests.h"

namespace tovan {

QJsonObject CodeLoginRequest::toJson() const {
  QJsonObject json{{QStringLiteral("channel"), channel},
                   {QStringLiteral("identifier"), identifier},
                   {QStringLiteral("code"), code},
                   {QStringLiteral("platform"), platform},
                   {QStringLiteral("device_instance_id"), deviceInstanceId}};
  if (invitationCode) json.insert(QStringLiteral("invitation_code"), *invitationCode);
  return json;
}

QJsonObject LoginRequest::toJson() const {
  return {{QStringLiteral("identifier"), identifier},
          {QStringLiteral("password"), password},
          {QStringLiteral("platform"), platform},
          {QStringLiteral("device_instance_id"), deviceInstanceId}};
}

QJsonObject VerificationCodeRequest::toJson() const {
  return {{QStringLiteral("identifier"), identifier}, {QStringLiteral("channel"), channel}};
}

QJsonObject UpdateProfileRequest::toJson() const {
  return {{QStringLiteral("nickname"), nickname}, {QStringLiteral("avatar_url"), avatarUrl}};
}

QJsonObject ChangePasswordRequest::toJson() const { return {{QStringLiteral("password"), password}}; }

QJsonObject CredentialVerificationCodeRequest::toJson() const {
  return {{QStringLiteral("type"), type}, {QStringLiteral("identifier"), identifier}};
}

QJsonObject BindCredentialRequest::toJson() const {
  return {{QStringLiteral("identifier"), identifier}, {QStringLiteral("code"), code}};
}

QJsonObject AccountCancellationCodeRequest::toJson() const {
  return {{QStringLiteral("credential_type"), selectedType}};
}

QJsonObject SubmitAccountCancellationRequest::toJson() const {
  return {{QStringLiteral("credential_type"), selectedType}, {QStringLiteral("code"), code}};
}

}  // namespace tovan
