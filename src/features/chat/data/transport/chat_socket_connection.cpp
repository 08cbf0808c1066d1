/*
 * Carries websocket traffic from the handshake to a closing notice, holding back what arrives
 * before anyone listens. The base class queues notices and replays them as signals; the platform
 * class feeds it from QWebSocket and tracks the socket's phases with flags. connectIoChatSocket
 * opens that socket and hands it over on success. On failure it discards the socket, lets a probe
 * repeat the request to learn the HTTP status, and throws with whatever was learnt.
 */
#include "features/chat/data/transport/chat_socket_connection.h"

#include <qcoro/qcorosignal.h>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <cstring>

#include "core/async/one_shot.h"
#include "core/crypto/secure_random.h"
#include "core/errors/state_error.h"
#include "core/time/clock.h"

namespace tovan {

void ChatSocketConnection::startListening() {
  if (m_listening) return;
  m_listening = true;
  // A slot may delete this connection while the queue is replayed; the guarded pointer ends the
  // loop before m_queued is touched again.
  QPointer<ChatSocketConnection> self(this);
  while (self && !m_queued.isEmpty()) emitNotice(m_queued.takeFirst());
}

void ChatSocketConnection::deliverText(const QString& text) { deliver(Text{text}); }
void ChatSocketConnection::deliverBinary(const QByteArray& data) { deliver(Binary{data}); }
void ChatSocketConnection::deliverError(const QString& message) { deliver(Error{message}); }
void ChatSocketConnection::deliverDone() { deliver(Done{}); }

void ChatSocketConnection::deliver(Notice notice) {
  // A notice goes out directly only when nothing older waits. With A and B queued, a C that
  // arrives while A is being handled is appended behind B, so listeners see A, B, C.
  if (m_listening && m_queued.isEmpty()) {
    emitNotice(notice);
  } else {
    m_queued.append(std::move(notice));
  }
}

void ChatSocketConnection::emitNotice(const Notice& notice) {
  if (const auto* text = std::get_if<Text>(&notice)) {
    Q_EMIT textFrameReceived(text->text);
  } else if (const auto* binary = std::get_if<Binary>(&notice)) {
    Q_EMIT binaryFrameReceived(binary->data);
  } else if (const auto* error = std::get_if<Error>(&notice)) {
    Q_EMIT errorOccurred(error->message);
  } else {
    Q_EMIT done();
  }
}

namespace {

constexpr qint64 kCloseWaitMs = 5000;
constexpr qint64 kProbeWaitMs = 10000;

// The peer's close code as a number. QWebSocketProtocol::CloseCode has no enumerators for application codes
// (4000 to 4999), so the value is read from its bytes rather than as the enumeration.
int closeCodeOf(const QWebSocket& socket) {
  static_assert(sizeof(QWebSocketProtocol::CloseCode) == sizeof(int));
  const QWebSocketProtocol::CloseCode code = socket.closeCode();
  int value = 0;
  std::memcpy(&value, &code, sizeof value);
  return value;
}

// The platform websocket behind ChatSocketConnection.
class IoChatSocketConnection final : public ChatSocketConnection {
 public:
  IoChatSocketConnection() : m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { deliverText(text); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& data) { deliverBinary(data); });
    connect(m_socket, &QWebSocket::connected, this, [this] {
      m_open = true;
      m_opened.complete(std::nullopt);
    });
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
              // Before the handshake is done an error is the outcome of open(); later it is a
              // notice for listeners, and the end of the socket is still reported separately by
              // the disconnected handler.
              if (!m_open) {
                m_opened.complete(m_socket->errorString());
              } else if (!m_finished) {
                deliverError(m_socket->errorString());
              }
            });
    // Emitted when either side starts the closing handshake; a peer's close frame carries its code and reason.
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] {
      // A closing that close() started is not the peer's doing, so code and reason stay none then.
      if (m_closingLocally || !m_open) return;
      m_closeCode = closeCodeOf(*m_socket);
      m_closeReason = m_socket->closeReason();
    });
    connect(m_socket, &QWebSocket::pong, this, [this] { m_awaitingPong = false; });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
      if (!m_open) {
        m_opened.complete(m_socket->errorString().isEmpty() ? QStringLiteral("The connection was closed.")
                                                            : m_socket->errorString());
        return;
      }
      if (m_finished) return;
      // Set before anything is reported, so a listener that calls send() from done() gets
      // StateError. deliverDone() comes last because a listener may delete the connection there.
      m_finished = true;
      if (m_keepAlive) m_keepAlive->stop();
      m_closed.complete(true);
      deliverDone();
    });
  }

  ~IoChatSocketConnection() override {
    // Disconnecting first keeps abort() from running the handlers above, which would deliver
    // notices from an object already being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
  }

  // Completes with none when the handshake succeeded, else with the error's text.
  QCoro::Task<std::optional<QString>> open(const QUrl& uri, const HttpHeaders& headers) {
    QNetworkRequest request(uri);
    for (const auto& [name, value] : headers.entries()) request.setRawHeader(name, value);
    m_socket->open(request);
    return m_opened.wait();
  }

  void send(const QString& text) override {
    // m_finished turns true only once the socket has disconnected; the state check also refuses
    // text during the closing handshake before that.
    if (!m_open || m_finished || m_socket->state() != QAbstractSocket::ConnectedState) {
      throw StateError(QStringLiteral("WebSocket is not connected."));
    }
    m_socket->sendTextMessage(text);
  }

  void setKeepAliveInterval(qint64 intervalMs) override {
    if (!m_keepAlive) {
      m_keepAlive = defaultClock().createTimer(this);
      // A pong, not other incoming traffic, answers a ping. At an interval of 20000 ms, a ping
      // sent at 20 s and still unanswered at 40 s aborts the socket, and the disconnected handler
      // then reports the end.
      connect(m_keepAlive.get(), &ClockTimer::timeout, this, [this] {
        if (m_awaitingPong) {
          // The peer did not answer the last ping: treat the connection as lost.
          m_keepAlive->stop();
          m_socket->abort();
          return;
        }
        m_awaitingPong = true;
        m_socket->ping();
      });
    }
    m_awaitingPong = false;
    m_keepAlive->setSingleShot(false);
    m_keepAlive->start(intervalMs);
  }

  QCoro::Task<void> close() override {
    if (m_keepAlive) m_keepAlive->stop();
    // Without a completed handshake, or with the socket already gone, there is no close frame to
    // exchange, so nothing is awaited.
    if (m_finished || !m_open) {
      m_socket->abort();
      co_return;
    }
    m_closingLocally = true;
    // Everything used after the await is held by the coroutine, because the connection may be
    // destroyed during it: the timer can still end the wait after 5 seconds, and the guarded
    // pointer is then null, which skips the abort.
    OneShot<bool> closed = m_closed;
    auto bound = defaultClock().createTimer();
    bound->setSingleShot(true);
    QObject::connect(bound.get(), &ClockTimer::timeout, bound.get(), [closed]() mutable { closed.complete(false); });
    bound->start(kCloseWaitMs);
    QPointer<QWebSocket> socket(m_socket);
    socket->close();
    const bool orderly = co_await closed.wait();
    if (!orderly && socket) socket->abort();
  }

  std::optional<int> closeCode() const override { return m_closeCode; }
  std::optional<QString> closeReason() const override { return m_closeReason; }

 private:
  QWebSocket* m_socket;
  OneShot<std::optional<QString>> m_opened;
  OneShot<bool> m_closed;
  std::unique_ptr<ClockTimer> m_keepAlive;
  // Stays true after the socket ends: it tells that the handshake once succeeded, while m_finished
  // tells that the connection is over.
  bool m_open = false;
  bool m_finished = false;
  bool m_closingLocally = false;
  bool m_awaitingPong = false;
  std::optional<int> m_closeCode;
  std::optional<QString> m_closeReason;
};

// Repeats a refused upgrade request once on a plain connection and reads the status line of the answer.
class UpgradeProbe : public QObject {
 public:
  UpgradeProbe(const QUrl& uri, const HttpHeaders& headers) {
    const bool secure = uri.scheme() == QStringLiteral("wss");
    // Without TLS support no status can be learnt over wss; m_socket stays null, which the
    // destructor allows for.
    if (secure && !QSslSocket::supportsSsl()) {
      m_status.complete(std::nullopt);
      return;
    }
    m_socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    const int port = uri.port(secure ? 443 : 80);
    m_request = requestText(uri, headers, secure ? 443 : 80);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { read(); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] { m_status.complete(std::nullopt); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { m_status.complete(std::nullopt); });
    m_bound = defaultClock().createTimer(this);
    m_bound->setSingleShot(true);
    connect(m_bound.get(), &ClockTimer::timeout, this, [this] { m_status.complete(std::nullopt); });
    m_bound->start(kProbeWaitMs);
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) {
      // connected fires before the TLS handshake finishes, so the request waits for encrypted here
      // and for connected on a plain socket.
      connect(ssl, &QSslSocket::encrypted, this, [this] { m_socket->write(m_request); });
      ssl->connectToHostEncrypted(uri.host(), static_cast<quint16>(port));
    } else {
      connect(m_socket, &QTcpSocket::connected, this, [this] { m_socket->write(m_request); });
      m_socket->connectToHost(uri.host(), static_cast<quint16>(port));
    }
  }

  ~UpgradeProbe() override {
    if (m_socket) {
      m_socket->disconnect(this);
      m_socket->abort();
    }
  }

  QCoro::Task<std::optional<int>> status() { return m_status.wait(); }

 private:
  static QByteArray requestText(const QUrl& uri, const HttpHeaders& headers, int defaultPort) {
    QByteArray target = uri.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (uri.hasQuery()) target += '?' + uri.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = uri.host(QUrl::FullyEncoded).toLatin1();
    // A colon marks an IPv6 literal, which the Host header needs in brackets. The port follows
    // only when it differs from the scheme's: 8443 under wss adds ":8443", 443 adds nothing.
    if (host.contains(':')) host = '[' + host + ']';
    if (uri.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(uri.port());
    QByteArray text = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: " +
                      secureRandomBytes(16).toBase64() + "\r\n";
    for (const auto& [name, value] : headers.entries()) text += name + ": " + value + "\r\n";
    return text + "\r\n";
  }

  void read() {
    // The status line may come in several pieces, so bytes are collected until its line end; more
    // than 4096 bytes without one count as no answer.
    m_answer += m_socket->readAll();
    const qsizetype lineEnd = m_answer.indexOf("\r\n");
    if (lineEnd < 0) {
      if (m_answer.size() > 4096) m_status.complete(std::nullopt);
      return;
    }
    // Exactly three digits followed by a space or the end: "HTTP/1.1 401 Unauthorized" gives 401,
    // "HTTP/1.1 4010" gives none.
    static const QRegularExpression kStatusLine(QStringLiteral("^HTTP/\\d(?:\\.\\d)? (\\d{3})(?: |$)"));
    const auto match = kStatusLine.match(QString::fromLatin1(m_answer.left(lineEnd)));
    m_status.complete(match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt);
  }

  QTcpSocket* m_socket = nullptr;
  QByteArray m_request;
  QByteArray m_answer;
  std::unique_ptr<ClockTimer> m_bound;
  OneShot<std::optional<int>> m_status;
};

// QWebSocket's own text names the status of a refused upgrade; read only when the probe learnt nothing.
std::optional<int> statusFromErrorText(const QString& text) {
  static const QRegularExpression kStatus(QStringLiteral("status code: (\\d{3})\\b"));
  const auto match = kStatus.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

QCoro::Task<std::optional<int>> probeUpgradeStatus(QUrl uri, HttpHeaders headers) {
  // Held by the coroutine so the probe lives until its status is known, about 10 seconds at most,
  // and is then destroyed with its socket.
  auto probe = std::make_unique<UpgradeProbe>(uri, headers);
  co_return co_await probe->status();
}

}  // namespace

QCoro::Task<std::unique_ptr<ChatSocketConnection>> connectIoChatSocket(QUrl uri, HttpHeaders headers) {
  auto connection = std::make_unique<IoChatSocketConnection>();
  const std::optional<QString> failure = co_await connection->open(uri, headers);
  if (!failure) co_return connection;
  connection.reset();
  std::optional<int> status = co_await probeUpgradeStatus(uri, headers);
  if (!status) status = statusFromErrorText(*failure);
  // A status that is not a refusal (101 from a server that recovered meanwhile) tells nothing.
  if (status && *status < 300) status.reset();
  QString message = *failure;
  if (status) message = QStringLiteral("WebSocket upgrade refused with HTTP status %1: ").arg(*status) + *failure;
  // An answer of 401 throws with status 401 and a text naming it before the socket's own; without
  // a usable status the socket's text stands alone and httpStatus() is none.
  throw ChatSocketOpenException(message, status);
}

}  // namespace tovan
