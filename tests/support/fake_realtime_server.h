#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "fake_backend.h"

class QWebSocket;
class QWebSocketServer;

namespace tovan::testing {

// One command a client sent over the realtime socket.
struct RecordedCommand {
  QString command;
  // The data as sent, and opened with the backend's key when it came sealed.
  JsonValue data;
  JsonObject opened;
  bool sealed = false;
  QString protectionError;
  QString raw;

  // The opened data of a sealed command, else the data.
  JsonObject plainData() const { return sealed ? opened : data.toObject(); }
};

// The realtime side of a FakeBackend: takes over its websocket upgrades. Checks the handshake's
// "Authorization" against the expected token (401 when it differs), can refuse upgrades with a chosen status
// or break them off, records the commands clients send (opening sealed ones), pushes frames to every connected
// client, drops connections and closes them with a code and a reason.
class FakeRealtimeServer : public QObject {
  Q_OBJECT
 public:
  explicit FakeRealtimeServer(FakeBackend* backend, QObject* parent = nullptr);
  ~FakeRealtimeServer() override;

  // None accepts any token.
  void setExpectedToken(std::optional<QString> token) { m_expectedToken = std::move(token); }
  // Later upgrades are answered with this status and closed.
  void refuseUpgrades(int status) { m_refusal = status; }
  // Later upgrades are cut off before any answer.
  void breakUpgrades() { m_refusal = 0; }
  void acceptUpgrades() { m_refusal.reset(); }

  // Every upgrade request received (refused ones included).
  const QList<RecordedRequest>& handshakes() const { return m_handshakes; }
  const QList<RecordedRequest>& acceptedHandshakes() const { return m_accepted; }
  const QList<RecordedCommand>& commands() const { return m_commands; }
  int connectionCount() const;

  void pushText(const QString& text);
  void push(const JsonObject& frame);
  void pushBinary(const QByteArray& data);
  // Aborts every connection without a close frame.
  void dropConnections();
  void closeConnections(int code, const QString& reason);

  // A well-formed event frame.
  static JsonObject eventFrame(const QString& eventType, const JsonObject& data,
                               const QString& eventId = QStringLiteral("evt-1"));

 Q_SIGNALS:
  void clientConnected();
  void commandReceived(const tovan::testing::RecordedCommand& command);

 private:
  void onUpgrade(QTcpSocket* socket, const RecordedRequest& request);
  void onClientConnected();
  void onText(const QString& text);

  FakeBackend* m_backend;
  QWebSocketServer* m_server;
  std::optional<QString> m_expectedToken;
  std::optional<int> m_refusal;
  QList<RecordedRequest> m_handshakes;
  QList<RecordedRequest> m_accepted;
  QList<QPointer<QWebSocket>> m_clients;
  QList<RecordedCommand> m_commands;
};

}  // namespace tovan::testing
