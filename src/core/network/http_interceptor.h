#pragma once

#include <qcoro/qcorotask.h>

#include "core/network/http_request.h"
#include "core/network/http_response.h"
#include "core/network/http_transport_error.h"

namespace tovan {

// One link of a client's chain. Each phase passes its event on (returned, possibly changed) or rejects it
// by throwing an HttpTransportError. Requests run through the chain in order, then responses (2xx only),
// and every failure, a rejection included, through the error phase of every interceptor.
class HttpInterceptor {
 public:
  virtual ~HttpInterceptor() = default;
  virtual QCoro::Task<HttpRequest> onRequest(HttpRequest request) { co_return request; }
  virtual QCoro::Task<HttpResponse> onResponse(HttpResponse response) { co_return response; }
  virtual QCoro::Task<HttpTransportError> onError(HttpTransportError error) { co_return error; }
};

}  // namespace tovan
