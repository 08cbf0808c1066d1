/*
 * Implements AuthApi on top of an HttpClient. Each endpoint method only fixes the verb, path, body
 * and envelope type, then passes them to the decoded template, which builds the request, awaits
 * the answer and decodes it. The class is local to this file, so the rest of the program obtains
 * one through AuthApi::overHttp.
 */
#include "features/auth/data/auth_api.h"

#include "core/errors/type_error.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

class HttpAuthApi final : public AuthApi {
 public:
  explicit HttpAuthApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  QCoro::Task<UserEnvelope> getCurrentUser() override {
    // This method and its siblings are plain functions that return the inner task, not coroutines
    // themselves. Where no body is given, a default JsonValue is passed.
    return decoded<UserEnvelope>("GET", QStringLiteral("/api/v1/auth/me"));
  }
  QCoro::Task<SessionEnvelope> loginByCode(CodeLoginRequest request) override {
    // toJson runs before the task is created, so the request object need not outlive this call.
    return decoded<SessionEnvelope>("POST", QStringLiteral("/api/v1/auth/code-login"), request.toJson());
  }
  QCoro::Task<SessionEnvelope> login(LoginRequest request) override {
    return decoded<SessionEnvelope>("POST", QStringLiteral("/api/v1/auth/login"), request.toJson());
  }
  QCoro::Task<BasicResponse> sendVerificationCode(VerificationCodeRequest request) override {
    return decoded<BasicResponse>("POST", QStringLiteral("/api/v1/auth/verification-codes"), request.toJson());
  }
  QCoro::Task<BasicResponse> logout() override {
    return decoded<BasicResponse>("POST", QStringLiteral("/api/v1/auth/logout"));
  }
  QCoro::Task<UserEnvelope> updateProfile(UpdateProfileRequest request) override {
    return decoded<UserEnvelope>("PATCH", QStringLiteral("/api/v1/users/me/profile"), request.toJson());
  }
  QCoro::Task<BasicResponse> changePassword(ChangePasswordRequest request) override {
    return decoded<BasicResponse>("PATCH", QStringLiteral("/api/v1/users/me/password"), request.toJson());
  }
  QCoro::Task<CredentialStateEnvelope> getCredentialState() override {
    return decoded<CredentialStateEnvelope>("GET", QStringLiteral("/api/v1/account/credentials"));
  }
  QCoro::Task<BasicResponse> sendCredentialVerificationCode(CredentialVerificationCodeRequest request) override {
    return decoded<BasicResponse>("POST", QStringLiteral("/api/v1/account/credentials/verification-codes"),
                                  request.toJson());
  }
  QCoro::Task<UserEnvelope> bindCredential(QString credentialType, BindCredentialRequest request) override {
    // The type is encoded before it joins the path, as a slash in it would otherwise begin another
    // segment.
    return decoded<UserEnvelope>(
        "PUT", QStringLiteral("/api/v1/account/credentials/") + encodePathSegment(credentialType), request.toJson());
  }
  QCoro::Task<AccountCancellationCodeEnvelope> sendAccountCancellationCode(
      AccountCancellationCodeRequest request) override {
    return decoded<AccountCancellationCodeEnvelope>(
        "POST", QStringLiteral("/api/v1/account/cancellation/verification-codes"), request.toJson());
  }
  QCoro::Task<AccountCancellationEnvelope> submitAccountCancellation(
      SubmitAccountCancellationRequest request) override {
    return decoded<AccountCancellationEnvelope>("POST", QStringLiteral("/api/v1/account/cancellation"),
                                                request.toJson());
  }

 private:
  // Sends the request and decodes the answer's body, which must be a JSON object, as the envelope.
  template <typename Envelope>
  QCoro::Task<Envelope> decoded(QByteArray method, QString path, JsonValue body = JsonValue()) {
    // The parameters are taken by value so that they live in the coroutine frame across the wait.
    // The path is not moved, because the error text below still needs it.
    HttpRequest request = m_client->newRequest(std::move(method), path, std::move(body));
    const HttpResponse response = co_await m_client->send(std::move(request));
    // Checked before decoding, so a list or a bare string ends in an error that names the
    // endpoint.
    if (!response.body.isObject()) {
      throw TypeError(QStringLiteral("The answer of ") + path + QStringLiteral(" is not a JSON object"));
    }
    // An exception from fromJson is kept in the task and rethrown where the caller awaits it.
    co_return Envelope::fromJson(response.body.toObject());
  }

  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

// Takes over the client, which must not be null: the first operation dereferences it without a
// check.
std::unique_ptr<AuthApi> AuthApi::overHttp(std::unique_ptr<HttpClient> client) {
  return std::make_unique<HttpAuthApi>(std::move(client));
}

}  // namespace tovan
