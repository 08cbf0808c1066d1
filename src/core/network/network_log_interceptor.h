#pragma once

#include "core/logging/debug_console.h"
#include "core/network/http_interceptor.h"

namespace tovan {

// Prints every request, answer and failure as a framed block to the developer console while the HTTP
// log switch is on (read at each event). Never prints a token, a password, a request's verification code or
// the contents of protected bodies.
class NetworkLogInterceptor final : public HttpInterceptor {
 public:
  explicit NetworkLogInterceptor(DebugConsoleSink print = debugConsolePrint) : m_print(std::move(print)) {}

  QCoro::Task<HttpRequest> onRequest(HttpRequest request) override;
  QCoro::Task<HttpResponse> onResponse(HttpResponse response) override;
  QCoro::Task<HttpTransportError> onError(HttpTransportError error) override;

  // What the log prints in place of a token, and in place of a protected body.
  static QString tokenMask() { return QStringLiteral("******"); }
  static QString protectedBodyMask() { return QStringLiteral("[受保护的内容，已隐藏]"); }

 private:
  void printBlock(const QStringList& entries) const;

  DebugConsoleSink m_print;
};

}  // namespace tovan
