/*
 * Turns the request structs into the JSON bodies sent to the server, mapping each field to its key
 * on the wire. The initializer lists also fix the key order. Values are written as given, without
 * checks or trimming, so that is up to the caller.
 */
#include "features/auth/data/auth_requests.h"

namespace tovan {

JsonObject CodeLoginRequest::toJson() const {
  JsonObject json{{QStringLiteral("channel"), channel},
                  {QStringLiteral("identifier"), identifier},
                  {QStringLiteral("code"), code},
                  {QStringLiteral("platform"), platform},
                  {QStringLiteral("device_instance_id"), deviceInstanceId}};
  // Depends on presence alone: a present but empty code would be sent. The repository therefore
  // leaves the field unset for a blank one.
  if (invitationCode) json.insert(QStringLiteral("invitation_code"), *invitationCode);
  return json;
}

JsonObject LoginRequest::toJson() const {
  return {{QStringLiteral("identifier"), identifier},
          {QStringLiteral("password"), password},
          {QStringLiteral("platform"), platform},
          {QStringLiteral("device_instance_id"), deviceInstanceId}};
}

JsonObject VerificationCodeRequest::toJson() const {
  return {{QStringLiteral("identifier"), identifier}, {QStringLiteral("channel"), channel}};
}

JsonObject UpdateProfileRequest::toJson() const {
  // Both keys are written even when a text is empty, so an empty nickname is sent as "" and not
  // left out.
  return {{QStringLiteral("nickname"), nickname}, {QStringLiteral("avatar_url"), avatarUrl}};
}

JsonObject ChangePasswordRequest::toJson() const { return {{QStringLiteral("password"), password}}; }

JsonObject CredentialVerificationCodeRequest::toJson() const {
  // The key is "type" here, whereas the cancellation requests send theirs as "credential_type".
  return {{QStringLiteral("type"), type}, {QStringLiteral("identifier"), identifier}};
}

JsonObject BindCredentialRequest::toJson() const {
  // The credential type is missing on purpose from this body, as it is passed beside the request.
  return {{QStringLiteral("identifier"), identifier}, {QStringLiteral("code"), code}};
}

JsonObject AccountCancellationCodeRequest::toJson() const {
  return {{QStringLiteral("credential_type"), selectedType}};
}

JsonObject SubmitAccountCancellationRequest::toJson() const {
  return {{QStringLiteral("credential_type"), selectedType}, {QStringLiteral("code"), code}};
}

}  // namespace tovan
