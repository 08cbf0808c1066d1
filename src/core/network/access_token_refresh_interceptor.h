#pragma once

#include "core/network/http_interceptor.h"

namespace tovan {

// Raises the renewal broadcast when a successful answer carries "X-Access-Token" (the last value counts).
class AccessTokenRefreshInterceptor final : public HttpInterceptor {
 public:
  explicit AccessTokenRefreshInterceptor(QString token) : m_token(token.trimmed()) {}
  QCoro::Task<HttpResponse> onResponse(HttpResponse response) override;

 private:
  QString m_token;
};

}  // namespace tovan
