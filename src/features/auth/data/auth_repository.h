#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "features/auth/data/auth_api.h"
#include "features/auth/domain/auth_code_channel.h"
#include "features/auth/domain/auth_session.h"
#include "features/auth/domain/auth_user.h"

namespace tovan {

class DeviceIdentityProvider;
class HttpClient;

// A request that succeeded without a result of its own.
struct SendEmailCodeResult {};

// The authentication data layer over the REST client. Each operation returns its typed result, or throws
// ApiException for a refusing envelope (the server's message, or "请求失败，请稍后重试。" without one; the
// code in decimal text) and for a transport failure (mapped, which also reports an ended session). Any
// other failure (a success without its data, a malformed answer) propagates unchanged.
// The repository holds no state of its own; it must outlive the operations it runs.
class AuthRepository {
 public:
  // Over a client for the resolved server without a bearer token.
  static std::shared_ptr<AuthRepository> create();
  // Over a configured client (the root's carries the session's bearer token).
  static std::shared_ptr<AuthRepository> create(std::unique_ptr<HttpClient> client);

  // Without a provider, the device identity of the process-wide key-value store.
  explicit AuthRepository(std::unique_ptr<AuthApi> api, std::shared_ptr<DeviceIdentityProvider> devices = nullptr);
  ~AuthRepository();

  QCoro::Task<AuthUser> getCurrentUser();
  QCoro::Task<AuthSession> loginByCode(AuthCodeChannel channel, QString code, QString identifier,
                                       std::optional<QString> invitationCode = std::nullopt);
  QCoro::Task<AuthSession> login(QString identifier, QString password);
  QCoro::Task<SendEmailCodeResult> sendVerificationCode(AuthCodeChannel channel, QString identifier);
  QCoro::Task<BasicResponse> logout();
  QCoro::Task<AuthUser> updateProfile(QString avatarUrl, QString nickname);
  QCoro::Task<BasicResponse> changePassword(QString newPassword);
  QCoro::Task<std::optional<CredentialStateDto>> getCredentialState();
  QCoro::Task<SendEmailCodeResult> sendCredentialVerificationCode(QString identifier, QString credentialType);
  QCoro::Task<AuthUser> bindCredential(QString code, QString identifier, QString credentialType);
  QCoro::Task<AccountCancellationCodeData> sendCancellationCode(QString credentialType);
  QCoro::Task<AccountCancellationResult> submitCancellation(QString code, QString credentialType);

 private:
  std::unique_ptr<AuthApi> m_api;
  std::shared_ptr<DeviceIdentityProvider> m_devices;
};

}  // namespace tovan
