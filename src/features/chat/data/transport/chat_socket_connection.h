#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "core/errors/error.h"
#include "core/network/http_headers.h"

namespace tovan {

// One open realtime socket. Incoming frames, a socket error and the end of the socket are signalled; whatever
// arrives before startListening() is kept and delivered, in order, when it is called.
class ChatSocketConnection : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Sends one text frame; throws StateError when the socket is no longer open.
  virtual void send(const QString& text) = 0;
  // Pings the peer at this interval and closes the socket when a ping is not answered before the next one.
  virtual void setKeepAliveInterval(qint64 intervalMs) = 0;
  // Closes the socket; completes once it is closed.
  virtual QCoro::Task<void> close() = 0;
  // What the peer's close frame carried; none when the peer sent none.
  virtual std::optional<int> closeCode() const = 0;
  virtual std::optional<QString> closeReason() const = 0;

  // Starts delivering the signals below, beginning with what arrived so far.
  void startListening();

 Q_SIGNALS:
  void textFrameReceived(const QString& text);
  void binaryFrameReceived(const QByteArray& data);
  void errorOccurred(const QString& message);
  // The socket is closed; nothing follows.
  void done();

 protected:
  // Implementations report through these; they queue until startListening().
  void deliverText(const QString& text);
  void deliverBinary(const QByteArray& data);
  void deliverError(const QString& message);
  void deliverDone();

 private:
  struct Text {
    QString text;
  };
  struct Binary {
    QByteArray data;
  };
  struct Error {
    QString message;
  };
  struct Done {};
  using Notice = std::variant<Text, Binary, Error, Done>;
  void deliver(Notice notice);
  void emitNotice(const Notice& notice);

  bool m_listening = false;
  QList<Notice> m_queued;
};

// Opening a realtime socket failed. A refused upgrade carries the HTTP status of the answer; the status is none
// when no answer arrived (network errors).
class ChatSocketOpenException : public Error {
 public:
  ChatSocketOpenException(const QString& message, std::optional<int> httpStatus)
      : Error(message.toStdString()), m_message(message), m_httpStatus(httpStatus) {}

  const QString& message() const { return m_message; }
  std::optional<int> httpStatus() const { return m_httpStatus; }

 private:
  QString m_message;
  std::optional<int> m_httpStatus;
};

// Opens a socket to the address with the given handshake headers, or throws.
using ChatSocketFactory =
    std::function<QCoro::Task<std::unique_ptr<ChatSocketConnection>>(QUrl uri, HttpHeaders headers)>;

// The platform socket (QWebSocket). No handshake time-out is set. When the handshake fails, the status of the
// server's answer is learnt by repeating the upgrade request once on a plain connection (QWebSocket does not
// report it); throws ChatSocketOpenException.
QCoro::Task<std::unique_ptr<ChatSocketConnection>> connectIoChatSocket(QUrl uri, HttpHeaders headers);

}  // namespace tovan
