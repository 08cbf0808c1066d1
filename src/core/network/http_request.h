#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <optional>

#include "core/json/json_value.h"
#include "core/network/http_cancel_token.h"
#include "core/network/http_extras.h"
#include "core/network/http_headers.h"
#include "core/network/http_multipart_body.h"
#include "core/network/http_timeout_config.h"

namespace tovan {

// One request as it travels through a client's interceptors.
struct HttpRequest {
  QByteArray method;
  // As the caller gave it: a path below the base address (percent-encoded), or an absolute address.
  QString path;
  QUrlQuery query;
  HttpHeaders headers;
  // The JSON body, sent with its keys in the order they were given; undefined when the request has none.
  JsonValue body;
  // A multipart body sent in place of the JSON body when set.
  std::optional<HttpMultipartBody> multipart;
  // Called as the body goes out.
  HttpSendProgress sendProgress;
  HttpExtras extras;
  QString baseUrl;
  // The client's time-outs unless set.
  std::optional<HttpTimeoutConfig> timeouts;
  std::optional<HttpCancelToken> cancelToken;

  bool hasBody() const { return !body.isUndefined(); }
  bool hasAnyBody() const { return hasBody() || multipart.has_value(); }
  // The full address: the base address joined with the path, plus the query.
  QUrl url() const;
};

}  // namespace tovan
