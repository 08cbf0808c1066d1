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
  HttpRequest request;

  QJsonObject jsonObject() const { return body.toObject(); }
};

}  // namespace tovan
