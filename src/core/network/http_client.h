#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>
#include <QVariantMap>
#include <memory>

#include "core/network/http_headers.h"
#include "core/network/http_interceptor.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"
#include "core/network/http_timeout_config.h"

class QNetworkAccessManager;

namespace tovan {

struct HttpClientOptions {
  QString baseUrl;
  HttpTimeoutConfig timeouts;
  // Sent with every request unless the request sets the same name.
  HttpHeaders headers;
};

// A JSON HTTP client over QNetworkAccessManager with an interceptor chain. A status outside 200 to 299,
// a time-out, a connection failure or a cancel is thrown as HttpTransportError after the error phase of
// the chain. Requests in flight when the client is destroyed end as cancelled.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  using Interceptors = QList<std::shared_ptr<HttpInterceptor>>;

  explicit HttpClient(HttpClientOptions options, Interceptors interceptors = {}, QObject* parent = nullptr);
  ~HttpClient() override;

  const HttpClientOptions& options() const { return m_options; }
  const Interceptors& interceptors() const { return m_interceptors; }

  // A request with the client's base address, time-outs and default headers.
  HttpRequest newRequest(QByteArray method, QString path, JsonValue body = JsonValue(), QVariantMap extras = {}) const;

  // Runs the request through the chain. Base address, time-outs and default headers the request leaves
  // unset come from the client.
  QCoro::Task<HttpResponse> send(HttpRequest request);

  QCoro::Task<HttpResponse> get(QString path, QUrlQuery query = {}, QVariantMap extras = {});
  QCoro::Task<HttpResponse> post(QString path, JsonValue body = JsonValue(), QVariantMap extras = {});
  QCoro::Task<HttpResponse> put(QString path, JsonValue body = JsonValue(), QVariantMap extras = {});
  QCoro::Task<HttpResponse> patch(QString path, JsonValue body = JsonValue(), QVariantMap extras = {});
  QCoro::Task<HttpResponse> deleteResource(QString path, JsonValue body = JsonValue(), QVariantMap extras = {});

 private:
  HttpClientOptions m_options;
  Interceptors m_interceptors;
  QNetworkAccessManager* m_network;
};

}  // namespace tovan
