/*
 * Serves HTTP on the loopback address by cutting each connection's byte stream into requests and
 * answering them from a table of routes. A request goes from onReadyRead to dispatch, which opens
 * a sealed body, records the request, signals it and picks the response; answer then waits for the
 * gate and the delay, and respond writes the bytes. Websocket upgrades leave this path before a
 * body is read. The route table, the request log and the protection key are shared state read as
 * requests come, so a test may change them between requests. start() has to succeed before
 * baseUrl() holds a usable port.
 */
#include "fake_backend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

#include "core/crypto/secure_random.h"
#include "core/network/payload_protection_codec.h"
#include "core/network/payload_protection_exception.h"

namespace tovan::testing {
namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A status outside the list, such as 422, still gets a well-formed status line; clients act on
    // the number, not on the phrase.
    default: return "Status";
  }
}

}  // namespace

QJsonValue RecordedRequest::json() const {
  const auto doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) return doc.object();
  if (doc.isArray()) return doc.array();
  // An empty or malformed body gives a null value, whose toObject() is an empty object, so callers
  // can look up fields without a check.
  return {};
}

// A sealed body that failed to open gives an empty object here, not the envelope; protectionError
// tells the two cases apart.
QJsonValue RecordedRequest::plainJson() const { return sealed ? QJsonValue(opened) : json(); }

// The business code and the HTTP status are independent: envelope(data, 1403) is still sent with
// HTTP 200 unless the last argument changes it.
ScriptedResponse ScriptedResponse::envelope(const QJsonValue& data, int code, const QString& message, int status) {
  QJsonObject body{
      {QStringLiteral("code"), code}, {QStringLiteral("message"), message}, {QStringLiteral("data"), data}};
  return json(body, status);
}

ScriptedResponse ScriptedResponse::json(const QJsonValue& body, int status) {
  ScriptedResponse response;
  response.status = status;
  // A value that is neither array nor object turns into an empty object, so the body sent is "{}".
  response.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  return response;
}

ScriptedResponse ScriptedResponse::broken() {
  ScriptedResponse response;
  response.breakConnection = true;
  return response;
}

FakeBackend::FakeBackend(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_protection(generateTestProtection()) {
  connect(m_server, &QTcpServer::newConnection, this, &FakeBackend::onNewConnection);
}

FakeBackend::~FakeBackend() = default;

PayloadProtectionConfig FakeBackend::generateTestProtection(const QString& keyId) {
  return {keyId, QString::fromLatin1(secureRandomBytes(PayloadProtectionCodec::kKeyBytes).toBase64())};
}

void FakeBackend::openSealedBody(RecordedRequest& request) const {
  const QJsonObject envelope = request.json().toObject();
  // The match is exact: four fields with these names. A plain body with a fifth field is not taken
  // for an envelope and stays unsealed.
  const bool isEnvelope = envelope.size() == 4 && envelope.contains(QStringLiteral("enc")) &&
                          envelope.contains(QStringLiteral("kid")) && envelope.contains(QStringLiteral("iv")) &&
                          envelope.contains(QStringLiteral("payload"));
  if (!isEnvelope) return;
  // Set before decryption, so a body that does not open still counts as sealed and carries its
  // protectionError.
  request.sealed = true;
  try {
    request.openedText = PayloadProtectionCodec(m_protection).decryptText(envelope);
    request.opened = QJsonDocument::fromJson(request.openedText).object();
  } catch (const PayloadProtectionException& error) {
    request.protectionError = error.message();
  }
}

// Seals "data" alone; "code" and "message" stay readable. Data that is null or an array is sent
// unsealed, with a warning in the log.
QByteArray FakeBackend::sealedBody(const QByteArray& body) const {
  QJsonObject envelope = QJsonDocument::fromJson(body).object();
  const QJsonValue data = envelope.value(QStringLiteral("data"));
  if (!data.isObject()) {
    qWarning("FakeBackend: withSealedData() needs an answer whose \"data\" is an object");
    return body;
  }
  envelope.insert(QStringLiteral("data"), PayloadProtectionCodec(m_protection).encrypt(data.toObject()));
  return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

bool FakeBackend::start(quint16 port) {
  if (!m_server->listen(QHostAddress::LocalHost, port)) return false;
  // Port 0 lets the system choose, so the real number is read back here. It is kept in a member
  // because a closed server no longer reports it, and start(port()) needs it to listen on the same
  // port again.
  m_port = m_server->serverPort();
  return true;
}

void FakeBackend::stop() { m_server->close(); }

quint16 FakeBackend::port() const { return m_port; }

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeBackend::script(const QByteArray& method, const QString& path, ScriptedResponse response) {
  // Going through handle() keeps the one-time answers already queued for this pattern; they are
  // still served first. Each request gets a copy of the response, but the copies share one gate.
  handle(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeBackend::scriptOnce(const QByteArray& method, const QString& path, ScriptedResponse response) {
  // findRoute may return a wildcard route that merely matches. Queuing there would give the answer
  // to other paths too, so "/a/1" gets its own route even when "/a/{}" exists.
  if (Route* route = findRoute(method, path); route && route->pattern == path) {
    route->once.append(std::move(response));
    return;
  }
  // The new route has no handler, so once its answers are used up it answers 404 until script() or
  // handle() sets one.
  m_routes.prepend({method, path, {}, {std::move(response)}});
}

void FakeBackend::handle(const QByteArray& method, const QString& path, Handler handler) {
  for (auto& route : m_routes) {
    if (route.method == method && route.pattern == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  // New routes go to the front, so of two wildcard patterns matching a path the later one wins.
  // Replacing a handler above keeps the route's place and its queued answers.
  m_routes.prepend({method, path, std::move(handler), {}});
}

QList<RecordedRequest> FakeBackend::requestsTo(const QString& path) const {
  QList<RecordedRequest> out;
  for (const auto& request : m_requests) {
    if (request.path == path) out.append(request);
  }
  return out;
}

bool FakeBackend::matches(const QString& pattern, const QString& path) {
  const auto a = pattern.split(QLatin1Char('/'));
  const auto b = path.split(QLatin1Char('/'));
  // A wildcard stands for exactly one non-empty segment: "/a/{}" matches "/a/1", but neither "/a/"
  // nor "/a/1/read".
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i] == QStringLiteral("{}")) {
      if (b[i].isEmpty()) return false;
      continue;
    }
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Looks for the literal path first and tries wildcards second, whatever the order of the routes.
// The pointer leads into m_routes and is good only until that list changes.
FakeBackend::Route* FakeBackend::findRoute(const QByteArray& method, const QString& path) {
  for (auto& route : m_routes) {
    if (route.method == method && route.pattern == path) return &route;
  }
  for (auto& route : m_routes) {
    if (route.method == method && matches(route.pattern, path)) return &route;
  }
  return nullptr;
}

void FakeBackend::onNewConnection() {
  while (QTcpSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    // The server is the parent of its sockets, so without this closed ones would pile up until the
    // backend is destroyed.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void FakeBackend::onReadyRead(QTcpSocket* socket) {
  for (;;) {
    // Peeking leaves the bytes in the socket until a request is complete; a partial one is parsed
    // again from its start at the next readyRead.
    const QByteArray available = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = available.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QByteArray head = available.left(headEnd);
    const auto lines = head.split('\n');
    const auto requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
      socket->abort();
      return;
    }
    RecordedRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // The path is stored without its query and still percent-encoded, so an encoded slash does not
    // add a segment when routes are matched.
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    if (question >= 0) request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (request.header("upgrade").toLower() == "websocket") {
      // From here the stream belongs to the upgrade handler, and websocket frames must not be
      // parsed as HTTP. The request skips dispatch, so it is recorded and signalled here.
      disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
      m_requests.append(request);
      Q_EMIT requestReceived(request);
      if (m_upgradeHandler) {
        m_upgradeHandler(socket, request);
      } else {
        // The handshake was only peeked at, so it is discarded before the refusal is written.
        socket->readAll();
        respond(socket, ScriptedResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("no ws")}}, 404));
      }
      return;
    }
    const qsizetype length = request.header("content-length").toLongLong();
    // With the head ending at byte 120 and a Content-Length of 30, 154 bytes are needed: head,
    // blank-line separator and body. A missing header counts as length 0.
    if (available.size() < headEnd + 4 + length) return;
    socket->read(headEnd + 4);
    request.body = socket->read(length);
    dispatch(socket, std::move(request));
    if (socket->bytesAvailable() == 0) return;
  }
}

void FakeBackend::dispatch(QTcpSocket* socket, RecordedRequest request) {
  // Opening comes before recording, so the log and the signal's receivers see the payload. The
  // route is looked up after the signal, so a directly connected slot can still script the answer
  // to this very request.
  openSealedBody(request);
  m_requests.append(request);
  Q_EMIT requestReceived(request);
  ScriptedResponse response;
  Route* route = findRoute(request.method, request.path);
  if (route && !route->once.isEmpty()) {
    response = route->once.takeFirst();
  } else if (route && route->handler) {
    response = route->handler(request);
  } else {
    response = ScriptedResponse::envelope(QJsonValue::Null, 404, QStringLiteral("not found"), 404);
  }
  answer(socket, std::move(response));
}

void FakeBackend::answer(QTcpSocket* socket, ScriptedResponse response) {
  // The client may disconnect during the wait and the socket be deleted; the guard then turns null
  // and the answer is dropped.
  QPointer<QTcpSocket> guard(socket);
  if (response.hold && !response.hold->isOpen()) {
    // Taking the gate out of the response keeps the connection on the gate from owning the gate
    // itself. The delay starts when the gate opens: opened after 300 ms with a delay of 50, the
    // answer leaves at about 350.
    const std::shared_ptr<AsyncGate> hold = std::exchange(response.hold, nullptr);
    connect(
        hold.get(), &AsyncGate::opened, this,
        [this, guard, response] {
          if (guard) answer(guard, response);
        },
        Qt::SingleShotConnection);
    return;
  }
  if (response.delayMs > 0) {
    QTimer::singleShot(response.delayMs, this, [this, guard, response] {
      if (guard) respond(guard, response);
    });
  } else {
    respond(socket, response);
  }
}

void FakeBackend::respond(QTcpSocket* socket, const ScriptedResponse& response) {
  // Checked at the very end, so a broken connection also honours its hold and delay.
  if (response.breakConnection) {
    socket->abort();
    return;
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // Sealing changes the size, so it has to happen before Content-Length is computed.
  const QByteArray body = response.sealData ? sealedBody(response.body) : response.body;
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "Connection: keep-alive\r\n\r\n";
  out += body;
  socket->write(out);
  socket->flush();
}

}  // namespace tovan::testing
