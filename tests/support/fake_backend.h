#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "async_gate.h"
#include "core/network/payload_protection_config.h"

class QTcpServer;
class QTcpSocket;

namespace tovan::testing {

// One request the fake backend received.
struct RecordedRequest {
  QByteArray method;
  QString path;
  QUrlQuery query;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  // A body that came as a protection envelope: whether it did, what it held, and why it did not open.
  bool sealed = false;
  QJsonObject opened;
  QByteArray openedText;
  QString protectionError;

  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QJsonValue json() const;
  // The opened payload of a sealed body, else the body as JSON.
  QJsonValue plainJson() const;
  // The opened payload's text of a sealed body, else the body.
  QByteArray plainText() const { return sealed ? openedText : body; }
};

// A scripted answer: status, body, extra headers, a delay, a hold, or a connection broken before answering.
struct ScriptedResponse {
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  int delayMs = 0;
  bool breakConnection = false;
  // Seal the envelope's "data" object with the backend's protection key before answering.
  bool sealData = false;
  // While set and not open, the answer waits for the gate (then for its delay).
  std::shared_ptr<AsyncGate> hold;

  // {"code", "message", "data"} with HTTP 200 unless given.
  static ScriptedResponse envelope(const QJsonValue& data, int code = 0, const QString& message = QStringLiteral("ok"),
                                   int status = 200);
  static ScriptedResponse json(const QJsonValue& body, int status = 200);
  static ScriptedResponse broken();
  ScriptedResponse& withDelay(int ms) {
    delayMs = ms;
    return *this;
  }
  ScriptedResponse& withHeader(const QByteArray& name, const QByteArray& value) {
    headers.append(qMakePair(name, value));
    return *this;
  }
  ScriptedResponse& heldBy(std::shared_ptr<AsyncGate> gate) {
    hold = std::move(gate);
    return *this;
  }
  ScriptedResponse& withSealedData() {
    sealData = true;
    return *this;
  }
};

// The test backend: an HTTP/1.1 server on 127.0.0.1 with an ephemeral port. Routes are scripted per
// method and path ("{}" matches one path segment); every request is recorded. Websocket upgrades are
// handed to the upgrade handler with the handshake still unread. Payload protection is spoken for real
// with a key generated for each backend (or one the test sets): sealed request bodies are opened into
// RecordedRequest::opened, and answers marked withSealedData() are sent sealed.
class FakeBackend : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;
  using UpgradeHandler = std::function<void(QTcpSocket* socket, const RecordedRequest& request)>;

  explicit FakeBackend(QObject* parent = nullptr);
  ~FakeBackend() override;

  bool start(quint16 port = 0);
  // Stops listening (a later start(port) listens again); connections already open stay.
  void stop();
  // The port listened on, also while stopped.
  quint16 port() const;
  QString baseUrl() const;

  PayloadProtectionConfig protection() const { return m_protection; }
  void setProtection(PayloadProtectionConfig protection) { m_protection = std::move(protection); }
  // A fresh random test key under the given key id.
  static PayloadProtectionConfig generateTestProtection(const QString& keyId = QStringLiteral("test-key"));

  // The answer for every later request to the route (replaces an earlier script).
  void script(const QByteArray& method, const QString& path, ScriptedResponse response);
  // Answers given once each, in order, before the route's lasting script.
  void scriptOnce(const QByteArray& method, const QString& path, ScriptedResponse response);
  void handle(const QByteArray& method, const QString& path, Handler handler);
  void setUpgradeHandler(UpgradeHandler handler) { m_upgradeHandler = std::move(handler); }

  QList<RecordedRequest> requests() const { return m_requests; }
  QList<RecordedRequest> requestsTo(const QString& path) const;
  void clearRequests() { m_requests.clear(); }

 Q_SIGNALS:
  void requestReceived(const tovan::testing::RecordedRequest& request);

 private:
  struct Route {
    QByteArray method;
    QString pattern;
    Handler handler;
    QList<ScriptedResponse> once;
  };
  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);
  void dispatch(QTcpSocket* socket, RecordedRequest request);
  void answer(QTcpSocket* socket, ScriptedResponse response);
  void respond(QTcpSocket* socket, const ScriptedResponse& response);
  Route* findRoute(const QByteArray& method, const QString& path);
  static bool matches(const QString& pattern, const QString& path);
  void openSealedBody(RecordedRequest& request) const;
  QByteArray sealedBody(const QByteArray& body) const;

  QTcpServer* m_server;
  QList<Route> m_routes;
  QList<RecordedRequest> m_requests;
  UpgradeHandler m_upgradeHandler;
  PayloadProtectionConfig m_protection;
  quint16 m_port = 0;
};

}  // namespace tovan::testing
