#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "core/network/api_exception.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"
#include "core/network/http_transport_error.h"

namespace tovan {

// Turns transport errors of the HTTP client into ApiException, and raises the session event of a 401
// with "1402"/"1403" unless the request already raised it.
class ApiErrorMapper {
 public:
  // Never throws.
  static ApiException map(const HttpTransportError& error);

  // Awaits a request and throws the mapped ApiException in place of its transport error.
  static QCoro::Task<HttpResponse> mapFailures(QCoro::Task<HttpResponse> request);

  // The user-facing text of a transport error kind.
  static QString messageForKind(HttpErrorKind kind);

 private:
  static std::optional<QString> bearerToken(const HttpRequest& request);
  static void notifyIfSessionInvalidated(const ApiException& exception, const HttpRequest& request,
                                         const std::optional<QString>& token);
};

}  // namespace tovan
