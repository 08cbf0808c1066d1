#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include "core/network/http_headers.h"
#include "core/network/http_request.h"

namespace tovan {

// An answer of the server with its request.
struct HttpResponse {
  int statusCode = 0;
  HttpHeaders headers;
  // The body decoded as JSON; a body that is not JSON is kept as text; undefined when the body is empty.
  QJsonValue body = QJsonValue(QJsonValue::Undefined);
  // The body as bytes; an interceptor that replaces body writes its JSON text here too. Readers that need
  // exact JSON (integers apart from reals, key order) parse this.
  QByteArray rawBody;
  HttpRequest request;

  QJsonObject jsonObject() const { return body.toObject(); }
};

}  // namespace tovan
