#pragma once

#include "core/network/http_interceptor.h"

namespace tovan {

// Raises the session event for a 401 answer with "1402" or "1403", once per request.
class SessionInvalidationInterceptor final : public HttpInterceptor {
 public:
  explicit SessionInvalidationInterceptor(QString token) : m_token(token.trimmed()) {}
  QCoro::Task<HttpTransportError> onError(HttpTransportError error) override;

 private:
  QString m_token;
};

}  // namespace tovan
