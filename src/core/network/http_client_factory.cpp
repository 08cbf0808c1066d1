/*
 * Turns an optional bearer token and a set of time-outs into a client: default headers go into its
 * options, and the interceptors are listed in the order requests later pass through them. One
 * trimmed token decides both the Authorization header and whether the renewal and session
 * invalidation interceptors join.
 */
#include "core/network/http_client_factory.h"

#include "core/network/access_token_refresh_interceptor.h"
#include "core/network/network_log_interceptor.h"
#include "core/network/sensitive_payload_protection_interceptor.h"
#include "core/network/session_invalidation_interceptor.h"

namespace tovan {

std::unique_ptr<HttpClient> HttpClientFactory::create(std::optional<QString> bearerToken, HttpTimeoutConfig timeouts,
                                                      QObject* parent) const {
  const QString token = bearerToken.value_or(QString()).trimmed();

  HttpClientOptions options;
  options.baseUrl = m_config.baseUrl();
  options.timeouts = timeouts;
  options.headers.set(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
  options.headers.set(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
  // The interceptors below get this same trimmed text, so the token they hold matches the one in
  // the header.
  if (!token.isEmpty()) options.headers.set(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());

  HttpClient::Interceptors interceptors;
  if (!token.isEmpty()) {
    interceptors.append(std::make_shared<AccessTokenRefreshInterceptor>(token));
    interceptors.append(std::make_shared<SessionInvalidationInterceptor>(token));
  }
  interceptors.append(std::make_shared<SensitivePayloadProtectionInterceptor>(m_config.protection()));
  // Appended last, so a request is logged after the interceptors before it have handled it.
  interceptors.append(std::make_shared<NetworkLogInterceptor>());
  return std::make_unique<HttpClient>(std::move(options), std::move(interceptors), parent);
}

}  // namespace tovan
