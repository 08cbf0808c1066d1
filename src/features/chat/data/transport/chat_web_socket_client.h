#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/logging/debug_console.h"
#include "core/network/payload_protection_config.h"
#include "features/chat/data/transport/chat_socket_connection.h"
#include "features/chat/data/transport/chat_web_socket_connection_state.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/model/commands/chat_command_envelope.h"

namespace tovan {

class Clock;
class ClockTimer;

struct ChatWebSocketClientOptions {
  // Default connectIoChatSocket.
  ChatSocketFactory socketFactory;
  // Where log blocks are printed; default the developer console.
  DebugConsoleSink logSink;
  // Default the resolved server's protection settings, taken once at construction.
  std::optional<PayloadProtectionConfig> protection;
  // Default the default clock.
  Clock* clock = nullptr;
};

// The chat store's realtime channel: opens the websocket at "/api/v1/ws" with the account's bearer token, pings
// every 20 s, reconnects 3 s after each drop or failed attempt without limit, stops for good when the server
// refuses the upgrade with 400 to 499 or replaces the session on the current token, publishes each readable
// event and every state change, and sends commands, sealing the protected ones.
//
// A connection generation separates the lives of the socket: disconnect() advances it, and late results of
// an older generation are dropped. Signals are delivered synchronously; nothing is emitted after dispose().
class ChatWebSocketClient : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kReconnectDelayMs = 3000;
  static constexpr qint64 kKeepAliveIntervalMs = 20000;

  using Options = ChatWebSocketClientOptions;

  explicit ChatWebSocketClient(QString accessToken, Options options = {}, QObject* parent = nullptr);
  ~ChatWebSocketClient() override;

  // Opens the socket or joins the attempt already running. Completes with connected on the first success,
  // with canceled on a refused upgrade, when disconnect() ends the generation, or after dispose().
  QCoro::Task<ChatConnectResult> connect();
  // Closes the socket at the caller's request; no reconnect follows unless connect() is called meanwhile.
  QCoro::Task<void> disconnect();
  // Disconnects and closes both streams; runs once.
  QCoro::Task<void> dispose();
  // A non-blank token that differs from the current one replaces it for the next attempt.
  void updateAccessToken(const QString& token);
  // Builds, seals where required, logs and sends one command. Throws StateError "WebSocket is not connected."
  // without a socket, PayloadProtectionException when a protected command meets unconfigured settings.
  QCoro::Task<void> sendCommand(ChatCommandEnvelope command);

  bool isConnected() const;
  QString accessToken() const { return m_accessToken; }

 Q_SIGNALS:
  void eventReceived(const tovan::ChatRealtimeEventEnvelope& event);
  void connectionStateChanged(tovan::ChatWebSocketConnectionState state);
  // The streams end (dispose): events first, then states.
  void eventsClosed();
  void connectionStatesClosed();

 private:
  enum class LogCategory { Connection, Presence };

  OneShot<ChatConnectResult> waiterFor(qint64 generation);
  void completeWaiter(qint64 generation, ChatConnectResult result);
  void startAttempt(qint64 generation, bool emitConnecting);
  QCoro::Task<void> attempt(qint64 generation, bool emitConnecting);
  void scheduleReconnect(qint64 generation);
  void onReconnectTimer();
  bool isLive(qint64 generation) const;
  void subscribe(ChatSocketConnection* socket, const QString& token, qint64 generation);
  void onDrop(ChatSocketConnection* socket, const QString& token, qint64 generation);
  void onTextFrame(const QString& text);
  void onBinaryFrame(const QByteArray& data);
  void emitState(ChatWebSocketConnectionState state);
  static bool logEnabled(LogCategory category);
  void log(LogCategory category, const QStringList& entries) const;

  QString m_accessToken;
  ChatSocketFactory m_socketFactory;
  DebugConsoleSink m_logSink;
  PayloadProtectionConfig m_protection;
  Clock* m_clock;
  std::unique_ptr<ClockTimer> m_reconnectTimer;
  qint64 m_reconnectGeneration = 0;
  std::unique_ptr<ChatSocketConnection> m_socket;
  QHash<qint64, OneShot<ChatConnectResult>> m_connectWaiters;
  QSet<qint64> m_attemptsInFlight;
  bool m_disposed = false;
  bool m_disconnectRunning = false;
  bool m_manualDisconnect = false;
  bool m_reconnectingAnnounced = false;
  qint64 m_generation = 0;
};

}  // namespace tovan
