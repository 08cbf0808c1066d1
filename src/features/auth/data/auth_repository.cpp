/*
 * Runs the account operations against the API and turns each answered envelope into a result or an
 * exception. An operation builds its request, awaits the API call through mapped, checks the
 * envelope's code with accepted or acceptedData, and converts what is left. The two login
 * operations first load the device identity, since it is part of their request. Requests and
 * envelopes are locals of the coroutine, so they stay alive across its suspensions.
 */
#include "features/auth/data/auth_repository.h"

#include "core/device/preferences_device_identity_provider.h"
#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"

namespace tovan {
namespace {

// The fallback message is used only when the envelope has no message; an empty message is kept as
// it is. The code becomes decimal text, so 1001 is reported as "1001".
template <typename Envelope>
ApiException refusal(const Envelope& envelope) {
  return ApiException(envelope.message.value_or(QStringLiteral("请求失败，请稍后重试。")),
                      QString::number(envelope.code), std::nullopt, envelope.requestId);
}

// Throws the refusal of a non-zero code.
template <typename Envelope>
const Envelope& accepted(const Envelope& envelope) {
  // Hands back the reference it was given, so the envelope must outlive the use of the result. The
  // operations below meet this by holding it in a local.
  if (envelope.code != 0) throw refusal(envelope);
  return envelope;
}

// Accepted with its data; a success without data counts as a refusal with code 0.
template <typename Envelope>
auto acceptedData(const Envelope& envelope) {
  // Returns a copy of the data, because the auto return type drops the reference. For code 0 with
  // null data the exception carries the code "0".
  if (envelope.code != 0 || !envelope.data) throw refusal(envelope);
  return *envelope.data;
}

}  // namespace

std::shared_ptr<AuthRepository> AuthRepository::create() {
  return create(HttpClientFactory(ApiConfig::resolve()).create());
}

std::shared_ptr<AuthRepository> AuthRepository::create(std::unique_ptr<HttpClient> client) {
  // No device provider is passed, so the constructor falls back to the one based on preferences.
  return std::make_shared<AuthRepository>(AuthApi::overHttp(std::move(client)));
}

AuthRepository::AuthRepository(std::unique_ptr<AuthApi> api, std::shared_ptr<DeviceIdentityProvider> devices)
    : m_api(std::move(api)),
      m_devices(devices ? std::move(devices) : std::make_shared<PreferencesDeviceIdentityProvider>()) {}

AuthRepository::~AuthRepository() = default;

QCoro::Task<AuthUser> AuthRepository::getCurrentUser() {
  const UserEnvelope envelope = co_await mapped(m_api->getCurrentUser());
  co_return AuthUser::fromEnvelope(accepted(envelope));
}

QCoro::Task<AuthSession> AuthRepository::loginByCode(AuthCodeChannel channel, QString code, QString identifier,
                                                     std::optional<QString> invitationCode) {
  // Awaited outside mapped, so a failure to load the identity reaches the caller as it was thrown.
  const DeviceIdentity device = co_await m_devices->load();
  CodeLoginRequest request;
  request.channel = authCodeChannelWireValue(channel);
  request.identifier = identifier;
  request.code = code;
  request.platform = device.platform;
  request.deviceInstanceId = device.installationInstanceId;
  // Surrounding blanks are cut and a blank code counts as none: "  AB12 " is sent as "AB12", while
  // "   " leaves the key out of the request.
  const QString invitation = invitationCode.value_or(QString()).trimmed();
  if (!invitation.isEmpty()) request.invitationCode = invitation;
  const SessionEnvelope envelope = co_await mapped(m_api->loginByCode(std::move(request)));
  co_return AuthSession::fromEnvelope(accepted(envelope));
}

QCoro::Task<AuthSession> AuthRepository::login(QString identifier, QString password) {
  const DeviceIdentity device = co_await m_devices->load();
  LoginRequest request;
  request.identifier = identifier;
  request.password = password;
  request.platform = device.platform;
  request.deviceInstanceId = device.installationInstanceId;
  const SessionEnvelope envelope = co_await mapped(m_api->login(std::move(request)));
  co_return AuthSession::fromEnvelope(accepted(envelope));
}

QCoro::Task<SendEmailCodeResult> AuthRepository::sendVerificationCode(AuthCodeChannel channel, QString identifier) {
  // The fields are filled by position and both are texts, so swapping them would still compile.
  // The order has to follow the struct, not this method's parameters.
  const VerificationCodeRequest request{identifier, authCodeChannelWireValue(channel)};
  const BasicResponse envelope = co_await mapped(m_api->sendVerificationCode(request));
  // Called only for its exception; the answer holds nothing the caller gets.
  accepted(envelope);
  co_return SendEmailCodeResult{};
}

QCoro::Task<BasicResponse> AuthRepository::logout() {
  const BasicResponse envelope = co_await mapped(m_api->logout());
  // The whole envelope is returned, so the caller can still read the server's message and request
  // id.
  co_return accepted(envelope);
}

QCoro::Task<AuthUser> AuthRepository::updateProfile(QString avatarUrl, QString nickname) {
  // The struct begins with the nickname although the avatar comes first in the parameters.
  const UpdateProfileRequest request{nickname, avatarUrl};
  const UserEnvelope envelope = co_await mapped(m_api->updateProfile(request));
  co_return AuthUser::fromEnvelope(accepted(envelope));
}

QCoro::Task<BasicResponse> AuthRepository::changePassword(QString newPassword) {
  const ChangePasswordRequest request{newPassword};
  const BasicResponse envelope = co_await mapped(m_api->changePassword(request));
  co_return accepted(envelope);
}

QCoro::Task<std::optional<CredentialStateDto>> AuthRepository::getCredentialState() {
  const CredentialStateEnvelope envelope = co_await mapped(m_api->getCredentialState());
  // Uses accepted rather than acceptedData: a success without data is a valid answer here and
  // reaches the caller as an empty optional.
  co_return accepted(envelope).data;
}

QCoro::Task<SendEmailCodeResult> AuthRepository::sendCredentialVerificationCode(QString identifier,
                                                                                QString credentialType) {
  // Filled by position again, with the type before the identifier, the reverse of the parameters.
  const CredentialVerificationCodeRequest request{credentialType, identifier};
  const BasicResponse envelope = co_await mapped(m_api->sendCredentialVerificationCode(request));
  accepted(envelope);
  co_return SendEmailCodeResult{};
}

QCoro::Task<AuthUser> AuthRepository::bindCredential(QString code, QString identifier, QString credentialType) {
  const BindCredentialRequest request{identifier, code};
  // The credential type is an argument of the API call itself and is not part of the request body.
  const UserEnvelope envelope = co_await mapped(m_api->bindCredential(credentialType, request));
  co_return AuthUser::fromEnvelope(accepted(envelope));
}

QCoro::Task<AccountCancellationCodeData> AuthRepository::sendCancellationCode(QString credentialType) {
  const AccountCancellationCodeRequest request{credentialType};
  const AccountCancellationCodeEnvelope envelope = co_await mapped(m_api->sendAccountCancellationCode(request));
  // The caller needs the data, so a success without it is thrown as a refusal.
  co_return acceptedData(envelope);
}

QCoro::Task<AccountCancellationResult> AuthRepository::submitCancellation(QString code, QString credentialType) {
  const SubmitAccountCancellationRequest request{credentialType, code};
  const AccountCancellationEnvelope envelope = co_await mapped(m_api->submitAccountCancellation(request));
  co_return acceptedData(envelope);
}

}  // namespace tovan
