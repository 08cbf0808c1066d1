/*
 * Sends HTTP requests through Qt's network manager and passes them through a chain of
 * interceptors. A call fills in the client's defaults, then perform() runs the request stage,
 * transfer() and either the response stage or the error stage. transfer() waits on a
 * ReplyExchange, which reduces the signals of a reply, the time-out watch and the cancel token to
 * one outcome. Each failure leaves as an HttpTransportError, after every interceptor has seen it.
 * The work holds its own copies and a guarded pointer to the manager, so a client destroyed
 * meanwhile ends it as cancelled.
 */
#include "core/network/http_client.h"

#include <qcoro/qcorosignal.h>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/json/json_text.h"
#include "core/json/qt_json_text.h"
#include "core/network/http_timeout_watch.h"

namespace tovan {
namespace {

// Follows one QNetworkReply until it finished, timed out, was cancelled or vanished with its manager;
// done() is emitted exactly once.
class ReplyExchange : public QObject {
  Q_OBJECT
 public:
  // Starts as Pending and changes once; the first outcome wins and later signals are ignored.
  enum class Outcome { Pending, Finished, TimedOut, Cancelled };

  ReplyExchange(QNetworkReply* reply, const HttpRequest& request)
      : m_reply(reply), m_watch(request.timeouts.value_or(HttpTimeoutConfig{}), request.hasAnyBody(), this) {
    connect(reply, &QNetworkReply::encrypted, &m_watch, &HttpTimeoutWatch::connected);
    connect(reply, &QNetworkReply::uploadProgress, &m_watch, [this](qint64 sent, qint64 total) {
      // A plain HTTP connection never emits encrypted(), so the first byte sent is taken as proof
      // of the connection. Progress of 0 of 0 proves nothing and is skipped; 512 of 2048 marks the
      // connection, 2048 of 2048 also the end of sending.
      if (sent > 0) m_watch.connected();
      if (sent > 0 && sent == total) m_watch.requestSent();
    });
    connect(reply, &QNetworkReply::requestSent, &m_watch, &HttpTimeoutWatch::requestSent);
    connect(reply, &QNetworkReply::metaDataChanged, &m_watch, &HttpTimeoutWatch::dataReceived);
    connect(reply, &QNetworkReply::readyRead, &m_watch, &HttpTimeoutWatch::dataReceived);
    connect(reply, &QNetworkReply::finished, this, [this] { finish(Outcome::Finished); });
    connect(reply, &QObject::destroyed, this, [this] {
      // The manager went away with the reply: end as cancelled, outside the destructor's call stack.
      QMetaObject::invokeMethod(
          this, [this] { finish(Outcome::Cancelled); }, Qt::QueuedConnection);
    });
    connect(&m_watch, &HttpTimeoutWatch::timedOut, this, [this](HttpErrorKind kind) {
      // Stored before abandon(), because done() resumes the waiting coroutine, which then reads
      // it.
      m_timeoutKind = kind;
      abandon(Outcome::TimedOut);
    });
    if (request.cancelToken) {
      connect(request.cancelToken->signal(), &HttpCancelSignal::cancelled, this,
              [this] { abandon(Outcome::Cancelled); });
    }
    m_watch.start();
  }

  ~ReplyExchange() override {
    if (m_reply) {
      // Links are cut first, so the reply cannot call into an object being destroyed. The manager
      // does not delete replies itself; deleteLater() does so once the event loop is back, which
      // allows this to run inside one of the reply's own signals.
      m_reply->disconnect(this);
      m_reply->disconnect(&m_watch);
      m_reply->deleteLater();
    }
  }

  Outcome outcome() const { return m_outcome; }
  HttpErrorKind timeoutKind() const { return m_timeoutKind; }
  QNetworkReply* reply() const { return m_reply; }

 Q_SIGNALS:
  void done();

 private:
  void abandon(Outcome outcome) {
    if (m_outcome != Outcome::Pending) return;
    // Set before abort(), which emits finished() itself: with the outcome fixed and the links cut,
    // an abandoned reply cannot be taken for a finished one.
    m_outcome = outcome;
    if (m_reply) {
      m_reply->disconnect(this);
      m_reply->disconnect(&m_watch);
      m_reply->abort();
    }
    m_watch.stop();
    Q_EMIT done();
  }

  // For a reply that has ended by itself and needs no abort. The queued call after the reply's
  // destruction also lands here and does nothing if an outcome is already set.
  void finish(Outcome outcome) {
    if (m_outcome != Outcome::Pending) return;
    m_outcome = outcome;
    m_watch.stop();
    Q_EMIT done();
  }

  // Becomes null when the manager deletes the reply, which the destructor, abandon() and
  // transfer() test for.
  QPointer<QNetworkReply> m_reply;
  HttpTimeoutWatch m_watch;
  Outcome m_outcome = Outcome::Pending;
  // Means something only when the outcome is TimedOut.
  HttpErrorKind m_timeoutKind = HttpErrorKind::ReceiveTimeout;
};

// Asked only when no status arrived or a 2xx answer broke off. Errors not listed, such as the
// remote host closing the connection, become Unknown.
HttpErrorKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError: return HttpErrorKind::ConnectionError;
    case QNetworkReply::SslHandshakeFailedError: return HttpErrorKind::BadCertificate;
    case QNetworkReply::TimeoutError: return HttpErrorKind::ReceiveTimeout;
    case QNetworkReply::OperationCanceledError: return HttpErrorKind::Cancelled;
    default: return HttpErrorKind::Unknown;
  }
}

QString timeoutMessage(HttpErrorKind kind, const HttpTimeoutConfig& timeouts) {
  switch (kind) {
    case HttpErrorKind::ConnectionTimeout:
      return QStringLiteral("The connection took longer than %1 ms.").arg(timeouts.connectTimeoutMs);
    case HttpErrorKind::SendTimeout:
      return QStringLiteral("Sending the request took longer than %1 ms.").arg(timeouts.sendTimeoutMs);
    default: return QStringLiteral("Receiving the response took longer than %1 ms.").arg(timeouts.receiveTimeoutMs);
  }
}

// An empty body becomes Undefined and text that is not JSON, such as an HTML error page, a string,
// so isObject() is false for both.
QJsonValue decodeBody(const QByteArray& raw) {
  if (raw.isEmpty()) return QJsonValue(QJsonValue::Undefined);
  if (auto value = parseJsonValue(raw)) return *value;
  return QString::fromUtf8(raw);
}

// A quoted parameter value of a part's Content-Disposition: quotes and line breaks cannot end the value or
// the header.
QByteArray dispositionValue(const QString& text) {
  // A part named a"b is sent as "a%22b".
  QByteArray bytes = text.toUtf8();
  bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return '"' + bytes + '"';
}

// The form as Qt's multipart body, its files opened for streaming; owned by the caller.
QHttpMultiPart* buildMultipart(const HttpMultipartBody& body, const HttpRequest& request) {
  // Owned here until release(): if a later file cannot be opened, the throw also frees the parts
  // and files gathered so far.
  auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
  for (const HttpMultipartPart& source : body.parts) {
    QHttpPart part;
    QByteArray disposition = "form-data; name=" + dispositionValue(source.name);
    if (source.isFile()) {
      disposition += "; filename=" + dispositionValue(source.fileName);
      part.setRawHeader("Content-Type", "application/octet-stream");
      // The part does not own its device; as a child of the multipart the file stays open for as
      // long as the body is being read.
      auto* file = new QFile(source.filePath, multipart.get());
      if (!file->open(QIODevice::ReadOnly)) {
        throw HttpTransportError(HttpErrorKind::Unknown, request,
                                 QStringLiteral("Cannot read %1: %2").arg(source.filePath, file->errorString()));
      }
      part.setBodyDevice(file);
    } else {
      part.setBody(source.value);
    }
    part.setRawHeader("Content-Disposition", disposition);
    multipart->append(part);
  }
  return multipart.release();
}

// Wraps an exception of another type so that the error stage handles one type only; the original
// goes along as the cause.
HttpTransportError unexpectedFailure(const HttpRequest& request, std::exception_ptr cause) {
  QString message = QStringLiteral("Unexpected failure");
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& error) {
    message = QString::fromUtf8(error.what());
  } catch (...) {
  }
  return HttpTransportError(HttpErrorKind::Unknown, request, message, std::nullopt, cause);
}

// Sends the request on the network; any answer with a status is returned, every other outcome thrown.
QCoro::Task<HttpResponse> transfer(QPointer<QNetworkAccessManager> network, HttpRequest request) {
  // An interceptor may have waited long before this point, so the token and the manager are tested
  // again before anything is sent.
  if ((request.cancelToken && request.cancelToken->isCancelled()) || !network) {
    throw HttpTransportError(HttpErrorKind::Cancelled, request, QStringLiteral("The request was cancelled."));
  }
  QNetworkRequest outgoing(request.url());
  // setRawHeader() replaces an earlier value, so repeated fields are joined first: "Accept: a" and
  // "accept: b" go out as "Accept: a, b", in the spelling and position of the first.
  QHash<QByteArray, QByteArray> joined;
  QList<QByteArray> order;
  for (const auto& [name, value] : request.headers.entries()) {
    const QByteArray key = name.toLower();
    if (!joined.contains(key)) {
      order.append(name);
      joined.insert(key, value);
    } else {
      joined[key] += QByteArrayLiteral(", ") + value;
    }
  }
  for (const QByteArray& name : order) outgoing.setRawHeader(name, joined.value(name.toLower()));
  // HTTP/1.1 only: its replies report when the request went out, which the time-outs rely on.
  outgoing.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

  QNetworkReply* reply = nullptr;
  if (request.multipart) {
    QHttpMultiPart* multipart = buildMultipart(*request.multipart, request);
    // Replaces a Content-Type from the request's headers, since the server can split the parts
    // only by this body's own boundary.
    outgoing.setRawHeader("Content-Type", "multipart/form-data; boundary=" + multipart->boundary());
    reply = network->sendCustomRequest(outgoing, request.method, multipart);
    // The reply reads the body while uploading, so both must live equally long; the opened files
    // go with them.
    multipart->setParent(reply);
  } else if (request.hasBody()) {
    reply = network->sendCustomRequest(outgoing, request.method, toJsonText(request.body));
  } else {
    // An empty upload would never report that the request was sent; send none and state the length.
    static const QList<QByteArray> kBodyMethods{"POST", "PUT", "PATCH"};
    if (kBodyMethods.contains(request.method)) outgoing.setRawHeader("Content-Length", "0");
    reply = network->sendCustomRequest(outgoing, request.method);
  }
  // Made in the same event loop turn as the send. From here the exchange disposes of the reply on
  // every way out, throws included.
  ReplyExchange exchange(reply, request);
  if (request.sendProgress) {
    QObject::connect(reply, &QNetworkReply::uploadProgress, &exchange,
                     [progress = request.sendProgress](qint64 sent, qint64 total) {
                       // The total is 0 or -1 when there is no upload or its size is unknown; such
                       // reports are not passed on.
                       if (total > 0) progress(sent, total);
                     });
  }
  co_await qCoro(&exchange, &ReplyExchange::done);

  switch (exchange.outcome()) {
    case ReplyExchange::Outcome::TimedOut:
      throw HttpTransportError(exchange.timeoutKind(), request,
                               timeoutMessage(exchange.timeoutKind(), request.timeouts.value_or(HttpTimeoutConfig{})));
    case ReplyExchange::Outcome::Cancelled:
    case ReplyExchange::Outcome::Pending:
      throw HttpTransportError(HttpErrorKind::Cancelled, request, QStringLiteral("The request was cancelled."));
    case ReplyExchange::Outcome::Finished: break;
  }
  QNetworkReply* finished = exchange.reply();
  if (!finished)
    throw HttpTransportError(HttpErrorKind::Cancelled, request, QStringLiteral("The request was cancelled."));
  const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const bool success = status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
  // Qt also sets an error for statuses such as 404, but those answers are returned whole and
  // perform() judges them. A 200 whose body broke off is thrown, since its data is incomplete.
  if (!status.isValid() || (success && finished->error() != QNetworkReply::NoError)) {
    throw HttpTransportError(kindOf(finished->error()), request, finished->errorString());
  }
  HttpResponse response;
  response.statusCode = status.toInt();
  for (const auto& [name, value] : finished->rawHeaderPairs()) response.headers.add(name, value);
  response.rawBody = finished->readAll();
  response.body = decodeBody(response.rawBody);
  response.request = request;
  co_return response;
}

// Handlers only record the failure, because C++ allows no co_await inside a catch block and the
// error stage has to await. The chain is a copy, so the loops do not depend on the client still
// existing.
QCoro::Task<HttpResponse> perform(QPointer<QNetworkAccessManager> network, HttpClient::Interceptors chain,
                                  HttpRequest request) {
  std::optional<HttpTransportError> failure;
  std::optional<HttpResponse> response;

  for (const auto& interceptor : chain) {
    try {
      // Each interceptor receives the request as the one before left it. The first failure skips
      // the rest and the network, and goes straight to the error stage.
      request = co_await interceptor->onRequest(request);
    } catch (const HttpTransportError& error) {
      failure = error;
    } catch (...) {
      failure = unexpectedFailure(request, std::current_exception());
    }
    if (failure) break;
  }

  if (!failure) {
    try {
      response = co_await transfer(network, request);
    } catch (const HttpTransportError& error) {
      failure = error;
    } catch (...) {
      failure = unexpectedFailure(request, std::current_exception());
    }
  }

  // Statuses 200 to 299 pass. Any other answer travels inside the error, so the error stage can
  // read its body, and onResponse() is not called for it.
  if (!failure && (response->statusCode < 200 || response->statusCode > 299)) {
    failure =
        HttpTransportError(HttpErrorKind::BadResponse, request,
                           QStringLiteral("The server answered with status %1.").arg(response->statusCode), response);
  }

  if (!failure) {
    // Runs in the same order as the request stage, not reversed.
    for (const auto& interceptor : chain) {
      try {
        response = co_await interceptor->onResponse(*response);
      } catch (const HttpTransportError& error) {
        failure = error;
      } catch (...) {
        failure = unexpectedFailure(request, std::current_exception());
      }
      if (failure) break;
    }
  }

  if (failure) {
    // No break here: each interceptor sees the error as the previous one returned or threw it. The
    // stage can replace the error but not turn it into an answer, as the last one is thrown.
    for (const auto& interceptor : chain) {
      try {
        failure = co_await interceptor->onError(*failure);
      } catch (const HttpTransportError& error) {
        failure = error;
      } catch (...) {
        failure = unexpectedFailure(request, std::current_exception());
      }
    }
    throw *failure;
  }
  co_return *response;
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options, Interceptors interceptors, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_interceptors(std::move(interceptors)),
      m_network(new QNetworkAccessManager(this)) {}

HttpClient::~HttpClient() = default;

// Fills in the client's defaults at once, so the gaps send() closes are those of requests built by
// hand.
HttpRequest HttpClient::newRequest(QByteArray method, QString path, JsonValue body, QVariantMap extras) const {
  HttpRequest request;
  request.method = method.toUpper();
  request.path = std::move(path);
  request.body = std::move(body);
  request.extras = HttpExtras(std::move(extras));
  request.baseUrl = m_options.baseUrl;
  request.timeouts = m_options.timeouts;
  request.headers = m_options.headers;
  return request;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  if (request.baseUrl.isEmpty()) request.baseUrl = m_options.baseUrl;
  if (!request.timeouts) request.timeouts = m_options.timeouts;
  for (const auto& [name, value] : m_options.headers.entries()) {
    // A header the request already has is left alone, so its own value overrides the client's
    // default.
    if (!request.headers.contains(name)) request.headers.add(name, value);
  }
  // transfer() compares the method with upper-case names, so "post" must become "POST" here.
  request.method = request.method.toUpper();
  return perform(QPointer<QNetworkAccessManager>(m_network), m_interceptors, std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QUrlQuery query, QVariantMap extras) {
  HttpRequest request = newRequest(QByteArrayLiteral("GET"), std::move(path), JsonValue(), std::move(extras));
  request.query = std::move(query);
  return send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, JsonValue body, QVariantMap extras) {
  return send(newRequest(QByteArrayLiteral("POST"), std::move(path), std::move(body), std::move(extras)));
}

QCoro::Task<HttpResponse> HttpClient::put(QString path, JsonValue body, QVariantMap extras) {
  return send(newRequest(QByteArrayLiteral("PUT"), std::move(path), std::move(body), std::move(extras)));
}

QCoro::Task<HttpResponse> HttpClient::patch(QString path, JsonValue body, QVariantMap extras) {
  return send(newRequest(QByteArrayLiteral("PATCH"), std::move(path), std::move(body), std::move(extras)));
}

// Unlike POST, PUT and PATCH, a DELETE without a body goes out with no Content-Length set here.
QCoro::Task<HttpResponse> HttpClient::deleteResource(QString path, JsonValue body, QVariantMap extras) {
  return send(newRequest(QByteArrayLiteral("DELETE"), std::move(path), std::move(body), std::move(extras)));
}

}  // namespace tovan

#include "http_client.moc"
