/*
 * Runs a websocket server on connections that the fake backend accepts. onUpgrade() records each
 * handshake, then refuses it or hands the socket to the websocket server, whose newConnection
 * signal leads to onClientConnected(). From there onText() records what clients send, and the push
 * and close methods act on the clients in m_clients. Those are QPointers, which turn null when a
 * client is deleted, so each loop checks them.
 */
#include "fake_realtime_server.h"

#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include "core/json/json_text.h"
#include "core/network/payload_protection_codec.h"
#include "core/network/payload_protection_exception.h"

namespace tovan::testing {
namespace {

// The match is exact: an object with a fifth key counts as plain data.
bool isProtectionEnvelope(const JsonValue& data) {
  const JsonObject& object = data.toObject();
  return data.isObject() && object.size() == 4 && object.contains(QLatin1StringView("enc")) &&
         object.contains(QLatin1StringView("kid")) && object.contains(QLatin1StringView("iv")) &&
         object.contains(QLatin1StringView("payload"));
}

}  // namespace

FakeRealtimeServer::FakeRealtimeServer(FakeBackend* backend, QObject* parent)
    : QObject(parent),
      m_backend(backend),
      m_server(new QWebSocketServer(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode, this)) {
  connect(m_server, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::onClientConnected);
  backend->setUpgradeHandler(
      [this](QTcpSocket* socket, const RecordedRequest& request) { onUpgrade(socket, request); });
}

FakeRealtimeServer::~FakeRealtimeServer() {
  // The upgrade handler captures this, so it is taken off before the object goes.
  if (m_backend) m_backend->setUpgradeHandler({});
  for (const auto& client : m_clients) {
    if (client) client->abort();
  }
}

void FakeRealtimeServer::onUpgrade(QTcpSocket* socket, const RecordedRequest& request) {
  // Refused handshakes are recorded here too; m_accepted gets only those that pass.
  m_handshakes.append(request);
  // The backend deletes its sockets when they disconnect; an upgraded one now belongs to its websocket.
  QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  std::optional<int> refusal = m_refusal;
  // A scripted refusal wins over the token check, and with no expected token any header passes.
  // The comparison is exact, including "Bearer " and its space.
  if (!refusal && m_expectedToken && request.header("authorization") != "Bearer " + m_expectedToken->toUtf8()) {
    refusal = 401;
  }
  if (refusal) {
    socket->readAll();
    // A refused socket never gets a websocket to own it, so its deletion on disconnect is
    // restored. This must come before abort(), which can emit disconnected at once.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Refusal 0 drops the connection without an HTTP answer; another value, such as 401, is both
    // the HTTP status and the body's code.
    if (*refusal == 0) {
      socket->abort();
      return;
    }
    const QByteArray body = R"({"code":)" + QByteArray::number(*refusal) + R"(,"message":"refused","data":null})";
    socket->write("HTTP/1.1 " + QByteArray::number(*refusal) + " Refused\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending answer has been written, unlike abort().
    socket->disconnectFromHost();
    return;
  }
  m_accepted.append(request);
  m_server->handleConnection(socket);
}

void FakeRealtimeServer::onClientConnected() {
  // One signal may stand for several pending connections, so the queue is drained until it returns
  // null.
  while (QWebSocket* client = m_server->nextPendingConnection()) {
    client->setParent(this);
    m_clients.append(QPointer<QWebSocket>(client));
    connect(client, &QWebSocket::textMessageReceived, this, &FakeRealtimeServer::onText);
    connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
    Q_EMIT clientConnected();
  }
}

void FakeRealtimeServer::onText(const QString& text) {
  RecordedCommand command;
  command.raw = text;
  // Text that doesn't parse is still recorded, with raw set and whatever fields were read before
  // the failure.
  try {
    const JsonObject frame = parseJsonText(text.toUtf8()).toObject();
    command.command = frame.value(QLatin1StringView("command")).toString();
    command.data = frame.value(QLatin1StringView("data"));
  } catch (const std::exception&) {
  }
  if (isProtectionEnvelope(command.data)) {
    // Set before decrypting, so a frame that fails to open still shows as sealed, with
    // protectionError saying why.
    command.sealed = true;
    try {
      const QJsonObject opened =
          PayloadProtectionCodec(m_backend->protection()).decrypt(command.data.toQJsonValue().toObject());
      command.opened = JsonValue::fromQJsonValue(opened).toObject();
    } catch (const PayloadProtectionException& error) {
      command.protectionError = error.message();
    }
  }
  // Stored before the signal, so a slot already finds the command in the list.
  m_commands.append(command);
  Q_EMIT commandReceived(command);
}

int FakeRealtimeServer::connectionCount() const {
  int count = 0;
  for (const auto& client : m_clients) {
    // A client still in its closing handshake is not counted, though its pointer may not be null
    // yet.
    if (client && client->state() == QAbstractSocket::ConnectedState) ++count;
  }
  return count;
}

void FakeRealtimeServer::pushText(const QString& text) {
  for (const auto& client : m_clients) {
    if (client) client->sendTextMessage(text);
  }
}

void FakeRealtimeServer::push(const JsonObject& frame) { pushText(QString::fromUtf8(toJsonText(frame))); }

void FakeRealtimeServer::pushBinary(const QByteArray& data) {
  for (const auto& client : m_clients) {
    if (client) client->sendBinaryMessage(data);
  }
}

void FakeRealtimeServer::dropConnections() {
  for (const auto& client : m_clients) {
    // Cuts the connection without a close frame, whereas closeConnections() sends its code and
    // reason.
    if (client) client->abort();
  }
}

void FakeRealtimeServer::closeConnections(int code, const QString& reason) {
  for (const auto& client : m_clients) {
    if (client) client->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
  }
}

// The time is fixed and the message null, so equal arguments give equal frames; a caller wanting
// other values sets them on the returned object.
JsonObject FakeRealtimeServer::eventFrame(const QString& eventType, const JsonObject& data, const QString& eventId) {
  return {{QStringLiteral("event_id"), eventId},
          {QStringLiteral("event_type"), eventType},
          {QStringLiteral("occurred_at"), QStringLiteral("2026-01-05T08:30:00.000Z")},
          {QStringLiteral("message"), nullptr},
          {QStringLiteral("data"), data}};
}

}  // namespace tovan::testing
