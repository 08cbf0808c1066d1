/*
 * Looks at failed requests that carry a response, raises a session event when the answer says the
 * session ended, and hands the error on so that later handling still sees the failure.
 */
#include "core/network/session_invalidation_interceptor.h"

#include "core/network/session_expiration_notifier.h"

namespace tovan {

QCoro::Task<HttpTransportError> SessionInvalidationInterceptor::onError(HttpTransportError error) {
  const auto& response = error.response();
  if (!response) co_return error;
  const auto code = sessionInvalidationCodeFromPayload(response->body);
  const auto reason =
      classifyHttpSessionInvalidation(code.value_or(QJsonValue(QJsonValue::Undefined)), response->statusCode);
  HttpExtras extras = error.request().extras;  // shares the request's map
  if (reason && !extras.flag(sessionInvalidationNotifiedExtra())) {
    // Marked before notify(): its listeners run synchronously, so the mark is already in place if
    // one of them comes back to this request.
    extras.insert(sessionInvalidationNotifiedExtra(), true);
    const QString fallback = *reason == SessionInvalidationReason::Expired
                                 ? QStringLiteral("登录已过期，请重新登录")
                                 : QStringLiteral("同类设备已登录，请重新登录");
    SessionExpirationNotifier::notify(sessionInvalidationMessageFromPayload(response->body).value_or(fallback), *reason,
                                      m_token);
  }
  co_return error;
}

}  // namespace tovan
