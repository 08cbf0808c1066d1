#pragma once

#include <qcoro/qcorotask.h>
#include <memory>

#include "features/auth/data/auth_envelope.h"
#include "features/auth/data/auth_requests.h"

namespace tovan {

class HttpClient;

// The REST client of the authentication and account endpoints: one operation per endpoint, each decoding
// its envelope. Transport failures of the HTTP client (HttpTransportError) reach the caller unchanged; a
// body that is not a JSON object, or an envelope of the wrong form, throws TypeError (FormatException for an
// unreadable time).
class AuthApi {
 public:
  virtual ~AuthApi() = default;

  // Over a configured client (bearer token, sealing, logging come from its interceptors).
  static std::unique_ptr<AuthApi> overHttp(std::unique_ptr<HttpClient> client);

  virtual QCoro::Task<UserEnvelope> getCurrentUser() = 0;
  virtual QCoro::Task<SessionEnvelope> loginByCode(CodeLoginRequest request) = 0;
  virtual QCoro::Task<SessionEnvelope> login(LoginRequest request) = 0;
  virtual QCoro::Task<BasicResponse> sendVerificationCode(VerificationCodeRequest request) = 0;
  virtual QCoro::Task<BasicResponse> logout() = 0;
  virtual QCoro::Task<UserEnvelope> updateProfile(UpdateProfileRequest request) = 0;
  virtual QCoro::Task<BasicResponse> changePassword(ChangePasswordRequest request) = 0;
  virtual QCoro::Task<CredentialStateEnvelope> getCredentialState() = 0;
  virtual QCoro::Task<BasicResponse> sendCredentialVerificationCode(CredentialVerificationCodeRequest request) = 0;
  // The credential type becomes the last path segment.
  virtual QCoro::Task<UserEnvelope> bindCredential(QString credentialType, BindCredentialRequest request) = 0;
  virtual QCoro::Task<AccountCancellationCodeEnvelope> sendAccountCancellationCode(
      AccountCancellationCodeRequest request) = 0;
  virtual QCoro::Task<AccountCancellationEnvelope> submitAccountCancellation(
      SubmitAccountCancellationRequest request) = 0;
};

}  // namespace tovan
