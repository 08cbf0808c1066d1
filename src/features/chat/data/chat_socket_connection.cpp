/*
 * Wraps a QWebSocket as a chat connection that reports frames, errors and its end through signals.
 * connectIoChatSocket opens the socket, waits for the handshake and either returns the open
 * connection or throws. What arrives before startListening is queued, so the caller can connect
 * its slots first and lose nothing. A ping timer cuts off a peer that stops answering, and close
 * waits a limited time for the peer. Once the connection was open, its end is reported by one
 * final notice.
 */
#include "features/chat/data/chat_socket_connection.h"

#include <qcoro/qcorosignal.h>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QWebSocket>
#include <cstring>

#include "core/async/one_shot.h"
#include "core/errors/state_error.h"
#include "core/time/clock.h"

namespace tovan {

void ChatSocketConnection::startListening() {
  if (m_listening) return;
  m_listening = true;
  // A slot may delete this connection while the queue is drained; the guarded pointer then turns
  // null and the loop stops before it touches the queue again.
  QPointer<ChatSocketConnection> self(this);
  while (self && !m_queued.isEmpty()) emitNotice(m_queued.takeFirst());
}

void ChatSocketConnection::deliverText(const QString& text) { deliver(Text{text}); }
void ChatSocketConnection::deliverBinary(const QByteArray& data) { deliver(Binary{data}); }
void ChatSocketConnection::deliverError(const QString& message) { deliver(Error{message}); }
void ChatSocketConnection::deliverDone() { deliver(Done{}); }

void ChatSocketConnection::deliver(Notice notice) {
  // The queue must be empty too, or a notice arriving during the drain would overtake older ones.
  // With A and B queued, a C that arrives while A is emitted is appended, and the order stays A,
  // B, C.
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

// Longest time, in milliseconds, that close() waits for the connection to end before it aborts.
constexpr qint64 kCloseWaitMs = 5000;

// The peer's close code as a number. QWebSocketProtocol::CloseCode has no enumerators for application codes
// (4000 to 4999), so the value is read from its bytes rather than as the enumeration.
int closeCodeOf(const QWebSocket& socket) {
  // The copy below relies on equal sizes; with another underlying type it would read the wrong
  // bytes.
  static_assert(sizeof(QWebSocketProtocol::CloseCode) == sizeof(int));
  const QWebSocketProtocol::CloseCode code = socket.closeCode();
  int value = 0;
  std::memcpy(&value, &code, sizeof value);
  return value;
}

// The platform websocket behind ChatSocketConnection.
class IoChatSocketConnection final : public ChatSocketConnection {
 public:
  // The socket is a child of this object, which deletes it, so the plain pointer needs no delete.
  IoChatSocketConnection() : m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { deliverText(text); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& data) { deliverBinary(data); });
    connect(m_socket, &QWebSocket::connected, this, [this] {
      // Set before completing, because whoever waits on open() may go on at once and send.
      m_open = true;
      m_opened.complete(std::nullopt);
    });
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
              // Before the handshake an error is the result of open(); later it becomes a notice,
              // and after the end it is dropped.
              if (!m_open) {
                m_opened.complete(m_socket->errorString());
              } else if (!m_finished) {
                deliverError(m_socket->errorString());
              }
            });
    // Emitted when either side starts the closing handshake; a peer's close frame carries its code and reason.
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] {
      // Code and reason stay unset when this side began the closing or the handshake never
      // succeeded.
      if (m_closingLocally || !m_open) return;
      m_closeCode = closeCodeOf(*m_socket);
      m_closeReason = m_socket->closeReason();
    });
    connect(m_socket, &QWebSocket::pong, this, [this] { m_awaitingPong = false; });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
      if (!m_open) {
        // The waiter on open() needs an answer here too, and the fallback gives it a text when the
        // socket has none.
        m_opened.complete(m_socket->errorString().isEmpty() ? QStringLiteral("The connection was closed.")
                                                            : m_socket->errorString());
        return;
      }
      if (m_finished) return;
      // Set before anyone is told, so a slot that calls send() or close() in response already
      // finds the connection finished.
      m_finished = true;
      if (m_keepAlive) m_keepAlive->stop();
      m_closed.complete(true);
      deliverDone();
    });
  }

  ~IoChatSocketConnection() override {
    // The handlers go first, because abort() can emit signals and their lambdas would then run on
    // a partly destroyed object.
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
    // The socket's own state covers the closing phase, when m_finished is not yet set but nothing
    // more may be sent.
    if (!m_open || m_finished || m_socket->state() != QAbstractSocket::ConnectedState) {
      throw StateError(QStringLiteral("WebSocket is not connected."));
    }
    m_socket->sendTextMessage(text);
  }

  void setKeepAliveInterval(qint64 intervalMs) override {
    // Created once, so the timeout handler is connected once; later calls only restart the timer
    // with the new interval.
    if (!m_keepAlive) {
      m_keepAlive = defaultClock().createTimer(this);
      connect(m_keepAlive.get(), &ClockTimer::timeout, this, [this] {
        // With an interval of 10000, a ping goes out after 10 seconds and, without a pong, the
        // connection is cut at 20.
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
    // A pong still due under the old interval must not count as missed at the first tick of the
    // new one.
    m_awaitingPong = false;
    m_keepAlive->setSingleShot(false);
    m_keepAlive->start(intervalMs);
  }

  QCoro::Task<void> close() override {
    if (m_keepAlive) m_keepAlive->stop();
    // Without an open connection there is no closing handshake to wait for, so the socket is
    // dropped at once.
    if (m_finished || !m_open) {
      m_socket->abort();
      co_return;
    }
    m_closingLocally = true;
    OneShot<bool> closed = m_closed;
    auto bound = defaultClock().createTimer();
    bound->setSingleShot(true);
    // False stands for the time limit, while the disconnected handler completes with true; the
    // first to come decides how the wait ends.
    QObject::connect(bound.get(), &ClockTimer::timeout, bound.get(), [closed]() mutable { closed.complete(false); });
    bound->start(kCloseWaitMs);
    // The connection may be destroyed during the wait, so the code after it uses only locals and
    // asks this pointer whether the socket still exists.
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
  // Stays true after the connection has ended; m_finished marks the end.
  bool m_open = false;
  bool m_finished = false;
  bool m_closingLocally = false;
  bool m_awaitingPong = false;
  std::optional<int> m_closeCode;
  std::optional<QString> m_closeReason;
};

// QWebSocket's own text names the status of a refused upgrade ("Unhandled http status code: 401 (…)").
std::optional<int> statusFromErrorText(const QString& text) {
  // The word boundary refuses a longer run of digits such as 4010, so the capture is exactly three
  // digits and toInt cannot fail.
  static const QRegularExpression kStatus(QStringLiteral("status code: (\\d{3})\\b"));
  const auto match = kStatus.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

}  // namespace

// Both parameters are taken by value, since references could dangle once the coroutine is
// suspended.
QCoro::Task<std::unique_ptr<ChatSocketConnection>> connectIoChatSocket(QUrl uri, HttpHeaders headers) {
  auto connection = std::make_unique<IoChatSocketConnection>();
  const std::optional<QString> failure = co_await connection->open(uri, headers);
  if (!failure) co_return connection;
  connection.reset();
  std::optional<int> status = statusFromErrorText(*failure);
  // A status that is not a refusal (101 from a server that recovered meanwhile) tells nothing.
  if (status && *status < 300) status.reset();
  QString message = *failure;
  if (status) message = QStringLiteral("WebSocket upgrade refused with HTTP status %1: ").arg(*status) + *failure;
  // The status travels apart from the text, so a caller can tell a refused upgrade from a failure
  // without a status.
  throw ChatSocketOpenException(message, status);
}

}  // namespace tovan
