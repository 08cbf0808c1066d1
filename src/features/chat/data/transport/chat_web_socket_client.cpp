/*
 * Runs one chat websocket through coroutines and socket signal handlers. connect() registers a
 * waiter and starts attempt(), which opens the socket, subscribes to it and completes the waiter;
 * a retryable failure or a drop goes through scheduleReconnect() and the timer back to attempt().
 * These paths share the generation number, the disposed and disconnect flags and the set of
 * running attempts. An await or an emitted signal can change or destroy the client, which is why
 * attempt() and scheduleReconnect() check again before going on. Text frames are parsed, logged
 * and emitted as events, while sendCommand() seals and writes outgoing commands.
 */
#include "features/chat/data/transport/chat_web_socket_client.h"

#include <QPointer>
#include <QUrlQuery>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/network_developer_options.h"
#include "core/network/network_log_interceptor.h"
#include "core/network/payload_protection_codec.h"
#include "core/network/payload_protection_exception.h"
#include "core/network/session_expiration_notifier.h"
#include "core/network/session_invalidation.h"
#include "core/time/clock.h"

namespace tovan {
namespace {

QString sessionReplacedMessage() { return QStringLiteral("同类设备已登录，请重新登录"); }

// Takes its arguments by value because a coroutine can outlive the caller's variables. The
// exception is stored in the task and reaches the sender when the task is awaited.
QCoro::Task<JsonObject> sealCommandData(PayloadProtectionConfig protection, JsonObject data) {
  if (!protection.isConfigured()) {
    throw PayloadProtectionException(QStringLiteral("Protection config is not configured."));
  }
  co_return PayloadProtectionCodec(protection).encryptJson(data);
}

// An exception_ptr can only be inspected by rethrowing it. Anything that matches none of the typed
// handlers falls through to the fixed text, so the log line is written in every case.
QString errorText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ChatSocketOpenException& error) {
    return error.message();
  } catch (const FormatException& error) {
    return error.message();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

// A refused upgrade with a client-error status: retrying cannot help.
bool isFatalHandshakeFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ChatSocketOpenException& error) {
    // 401 and 403 are fatal, for example, while 503 or a failure without an HTTP status leads to a
    // retry.
    return error.httpStatus() && *error.httpStatus() >= 400 && *error.httpStatus() <= 499;
  } catch (...) {
  }
  return false;
}

JsonObject queryObject(const QUrl& uri) {
  JsonObject query;
  for (const auto& [key, value] : QUrlQuery(uri).queryItems(QUrl::FullyDecoded)) query.insert(key, value);
  return query;
}

// The handshake headers as the log shows them: the bearer token replaced by the mask.
JsonObject maskedHeaders(const HttpHeaders& headers) {
  JsonObject shown;
  for (const auto& [name, value] : headers.entries()) {
    const QString key = QString::fromLatin1(name);
    // Header names are case-insensitive, so every spelling has to match or the token would be
    // printed in the log.
    if (name.compare(QByteArrayLiteral("authorization"), Qt::CaseInsensitive) == 0) {
      shown.insert(key, QString(QStringLiteral("Bearer ") + NetworkLogInterceptor::tokenMask()));
    } else {
      shown.insert(key, QString::fromUtf8(value));
    }
  }
  return shown;
}

}  // namespace

// Members are initialised in the order of their declaration, so m_clock must stay declared before
// m_reconnectTimer, which is created from it.
ChatWebSocketClient::ChatWebSocketClient(QString accessToken, Options options, QObject* parent)
    : QObject(parent),
      m_accessToken(std::move(accessToken)),
      m_socketFactory(options.socketFactory ? std::move(options.socketFactory)
                                            : ChatSocketFactory(connectIoChatSocket)),
      m_logSink(options.logSink ? std::move(options.logSink)
                                : DebugConsoleSink([](const QString& line) { debugConsolePrint(line); })),
      m_protection(options.protection ? *options.protection : ApiConfig::resolve().protection()),
      m_clock(options.clock ? options.clock : &defaultClock()),
      m_reconnectTimer(m_clock->createTimer(this)) {
  m_reconnectTimer->setSingleShot(true);
  QObject::connect(m_reconnectTimer.get(), &ClockTimer::timeout, this, &ChatWebSocketClient::onReconnectTimer);
}

// The socket is disconnected first so that its own destruction cannot call back into onDrop(). The
// waiters are moved out before they complete, so the loop walks a map that a resumed caller cannot
// change.
ChatWebSocketClient::~ChatWebSocketClient() {
  m_disposed = true;
  m_reconnectTimer->stop();
  if (m_socket) m_socket->disconnect(this);
  const auto waiters = std::exchange(m_connectWaiters, {});
  for (auto waiter : waiters) waiter.complete(ChatConnectResult::Canceled);
}

bool ChatWebSocketClient::isConnected() const { return m_socket && !m_disconnectRunning && !m_disposed; }

// Callers of one generation share one waiter. connect() awaits the returned copy while
// completeWaiter() completes the stored one, so copies must refer to the same outcome.
OneShot<ChatConnectResult> ChatWebSocketClient::waiterFor(qint64 generation) {
  auto it = m_connectWaiters.find(generation);
  if (it == m_connectWaiters.end()) it = m_connectWaiters.insert(generation, OneShot<ChatConnectResult>());
  return it.value();
}

// When nobody waits, as after a reconnect started by the timer, take() yields a fresh waiter and
// completing it reaches no one.
void ChatWebSocketClient::completeWaiter(qint64 generation, ChatConnectResult result) {
  // Removed once completed, so that a later connect() of the same generation waits for a new outcome.
  if (auto waiter = m_connectWaiters.take(generation); !waiter.isCompleted()) waiter.complete(result);
}

QCoro::Task<ChatConnectResult> ChatWebSocketClient::connect() {
  if (m_disposed) co_return ChatConnectResult::Canceled;
  // Clearing this flag also tells a disconnect() that is still closing its socket to start a new
  // attempt when it finishes.
  m_manualDisconnect = false;
  m_reconnectTimer->stop();
  if (m_socket && !m_disconnectRunning) co_return ChatConnectResult::Connected;
  // During a running disconnect() the generation has already advanced, so this waiter belongs to
  // the new one and is not canceled along with the old.
  const OneShot<ChatConnectResult> waiter = waiterFor(m_generation);
  if (!m_disconnectRunning && !m_attemptsInFlight.contains(m_generation)) {
    // If Reconnecting was already announced, connect() cuts the 3 s wait short without emitting
    // Connecting in between.
    startAttempt(m_generation, !m_reconnectingAnnounced);
  }
  co_return co_await waiter.wait();
}

void ChatWebSocketClient::startAttempt(qint64 generation, bool emitConnecting) {
  runDetached(attempt(generation, emitConnecting), QStringLiteral("chat websocket attempt"));
}

bool ChatWebSocketClient::isLive(qint64 generation) const {
  return !m_disposed && !m_manualDisconnect && generation == m_generation;
}

QCoro::Task<void> ChatWebSocketClient::attempt(qint64 generation, bool emitConnecting) {
  if (m_attemptsInFlight.contains(generation)) co_return;
  // Entered before the first signal, so a slot that calls connect() on Connecting joins this
  // attempt instead of opening a second socket.
  m_attemptsInFlight.insert(generation);
  const AwaitGuard guard(this);
  if (emitConnecting) {
    emitState(ChatWebSocketConnectionState::Connecting);
    if (!guard) co_return;
  }

  QUrl uri;
  try {
    uri = ApiConfig::resolveWebSocketUri();
  } catch (...) {
    // Must be removed before the retry, since attempt() returns at once for a generation that is
    // still in the set.
    m_attemptsInFlight.remove(generation);
    if (isLive(generation)) scheduleReconnect(generation);
    co_return;
  }
  // This copy stays with the socket. onDrop() compares it with the token current at that time,
  // which may have been updated since.
  const QString token = m_accessToken.trimmed();
  HttpHeaders headers;
  headers.set(QByteArrayLiteral("Authorization"), (QStringLiteral("Bearer ") + token).toUtf8());
  log(LogCategory::Connection,
      {QStringLiteral("日志类型: WebSocket 连接开始"), QStringLiteral("连接地址: ") + uri.toString(),
       QStringLiteral("Query 参数: ") + formatDebugLogJson(queryObject(uri)),
       QStringLiteral("请求头: ") + formatDebugLogJson(maskedHeaders(headers)), QStringLiteral("请求参数: 无")});

  std::unique_ptr<ChatSocketConnection> socket;
  std::exception_ptr failure;
  try {
    socket = co_await m_socketFactory(uri, headers);
    if (!socket) throw StateError(QStringLiteral("The socket factory returned no socket."));
  } catch (...) {
    failure = std::current_exception();
  }
  // The client may have been destroyed while the socket opened, so no member may be touched before
  // this check.
  if (!guard) co_return;
  m_attemptsInFlight.remove(generation);

  if (!failure) {
    // disconnect() advanced the generation while this socket was opening, so it must not become
    // m_socket.
    if (m_disposed || generation != m_generation) {
      // The socket moves into the coroutine's parameter and so stays alive until close() has
      // finished, independent of this client.
      runDetached([](std::unique_ptr<ChatSocketConnection> late) -> QCoro::Task<void> { co_await late->close(); }(
                                                                     std::move(socket)),
                  QStringLiteral("close a late chat websocket"));
      co_return;
    }
    socket->setKeepAliveInterval(kKeepAliveIntervalMs);
    ChatSocketConnection* opened = socket.get();
    // The socket is stored and subscribed before the waiter and the state signal, so whoever
    // reacts to them already finds isConnected() true.
    m_socket = std::move(socket);
    subscribe(opened, token, generation);
    m_reconnectingAnnounced = false;
    completeWaiter(generation, ChatConnectResult::Connected);
    emitState(ChatWebSocketConnectionState::Connected);
    if (!guard) co_return;
    log(LogCategory::Connection,
        {QStringLiteral("日志类型: WebSocket 连接成功"), QStringLiteral("连接地址: ") + uri.toString()});
    // Frames that arrived while opening follow the connected state.
    if (m_socket.get() == opened) opened->startListening();
    co_return;
  }

  // An ended generation stays silent here, because disconnect() completes its waiter and reports
  // the state.
  if (!isLive(generation)) co_return;
  const bool fatal = isFatalHandshakeFailure(failure);
  log(LogCategory::Connection,
      {QStringLiteral("日志类型: WebSocket 连接失败"), QStringLiteral("连接地址: ") + uri.toString(),
       QStringLiteral("错误信息: ") + errorText(failure),
       QStringLiteral("是否致命握手失败: ") + (fatal ? QStringLiteral("是") : QStringLiteral("否"))});
  if (fatal) {
    m_reconnectingAnnounced = false;
    completeWaiter(generation, ChatConnectResult::Canceled);
    emitState(ChatWebSocketConnectionState::Disconnected);
  } else {
    // The waiter is left pending, so a caller of connect() keeps waiting across retries until one
    // succeeds, is refused or is canceled.
    scheduleReconnect(generation);
  }
}

void ChatWebSocketClient::scheduleReconnect(qint64 generation) {
  if (m_disposed || m_manualDisconnect || m_socket || generation != m_generation) return;
  // Reconnecting is emitted once per outage, not once per retry; the flag is cleared by success, a
  // fatal refusal, a replaced session or disconnect().
  if (!m_reconnectingAnnounced) {
    m_reconnectingAnnounced = true;
    const QPointer<ChatWebSocketClient> self(this);
    emitState(ChatWebSocketConnectionState::Reconnecting);
    // A slot may have deleted the client, disconnected or connected during the signal, so the
    // conditions are tested again before the timer starts.
    if (!self || m_disposed || m_manualDisconnect || m_socket || generation != m_generation) return;
  }
  m_reconnectTimer->stop();
  // Remembered so that a timeout belonging to an older generation is ignored in
  // onReconnectTimer().
  m_reconnectGeneration = generation;
  m_reconnectTimer->start(kReconnectDelayMs);
}

void ChatWebSocketClient::onReconnectTimer() {
  const qint64 generation = m_reconnectGeneration;
  if (m_disposed || m_manualDisconnect || m_socket || generation != m_generation) return;
  startAttempt(generation, false);
}

void ChatWebSocketClient::subscribe(ChatSocketConnection* socket, const QString& token, qint64 generation) {
  QObject::connect(socket, &ChatSocketConnection::textFrameReceived, this, &ChatWebSocketClient::onTextFrame);
  QObject::connect(socket, &ChatSocketConnection::binaryFrameReceived, this, &ChatWebSocketClient::onBinaryFrame);
  // Both signals lead to onDrop(), because a connection may end with either or with both.
  QObject::connect(socket, &ChatSocketConnection::errorOccurred, this,
                   [this, socket, token, generation] { onDrop(socket, token, generation); });
  QObject::connect(socket, &ChatSocketConnection::done, this,
                   [this, socket, token, generation] { onDrop(socket, token, generation); });
}

void ChatWebSocketClient::onDrop(ChatSocketConnection* socket, const QString& token, qint64 generation) {
  // Ignores sockets that are no longer the current one and closes that disconnect() itself asked
  // for.
  if (socket != m_socket.get() || m_disconnectRunning || generation != m_generation) return;
  // Cuts the link first, so an error followed by done counts as one drop and schedules one
  // reconnect.
  socket->disconnect(this);
  const std::optional<int> closeCode = socket->closeCode();
  const std::optional<QString> closeReason = socket->closeReason();
  // Inside the socket's own signal: delete it afterwards.
  m_socket.release()->deleteLater();

  const bool replaced =
      closeCode && classifyWebSocketSessionInvalidation(*closeCode, closeReason.value_or(QString())) ==
                       SessionInvalidationReason::Replaced;
  // Applies only if the token is unchanged. If the socket was opened with token A and
  // updateAccessToken() has since set B, the client reconnects with B instead of reporting the
  // session as ended.
  if (replaced && token == m_accessToken.trimmed()) {
    m_reconnectingAnnounced = false;
    m_reconnectTimer->stop();
    emitState(ChatWebSocketConnectionState::Disconnected);
    SessionExpirationNotifier::notify(sessionReplacedMessage(), SessionInvalidationReason::Replaced, token);
    return;
  }
  scheduleReconnect(m_generation);
}

QCoro::Task<void> ChatWebSocketClient::disconnect() {
  const AwaitGuard guard(this);
  m_manualDisconnect = true;
  m_reconnectingAnnounced = false;
  // With generation 4, ended becomes 4 and m_generation 5, so an attempt of 4 that finishes later
  // closes its socket, while a connect() made meanwhile waits on 5.
  const qint64 ended = m_generation++;
  m_disconnectRunning = true;
  m_reconnectTimer->stop();
  // m_socket is empty from here on, so sendCommand() throws during the close; the local pointer
  // keeps the socket alive across the await.
  if (std::unique_ptr<ChatSocketConnection> socket = std::move(m_socket)) {
    socket->disconnect(this);
    co_await socket->close();
  }
  if (!guard) co_return;
  m_disconnectRunning = false;
  completeWaiter(ended, ChatConnectResult::Canceled);
  // A connect() made meanwhile has cleared the flag. Its attempt starts here, and Disconnected is
  // not emitted.
  if (!m_manualDisconnect && !m_disposed) {
    // connect() was called while the socket closed.
    if (!m_socket && !m_attemptsInFlight.contains(m_generation)) startAttempt(m_generation, true);
  } else if (!m_disposed) {
    emitState(ChatWebSocketConnectionState::Disconnected);
  }
}

QCoro::Task<void> ChatWebSocketClient::dispose() {
  if (m_disposed) co_return;
  // Set before disconnect(), which therefore emits no state; the closing signals are the last ones
  // sent.
  m_disposed = true;
  const AwaitGuard guard(this);
  co_await disconnect();
  if (!guard) co_return;
  Q_EMIT eventsClosed();
  if (!guard) co_return;
  Q_EMIT connectionStatesClosed();
}

void ChatWebSocketClient::updateAccessToken(const QString& token) {
  const QString trimmed = token.trimmed();
  // Only the stored token changes, and an open socket stays connected.
  if (trimmed.isEmpty() || trimmed == m_accessToken) return;
  m_accessToken = trimmed;
}

QCoro::Task<void> ChatWebSocketClient::sendCommand(ChatCommandEnvelope command) {
  if (!m_socket) throw StateError(QStringLiteral("WebSocket is not connected."));
  // The command is bound to this socket. If it is destroyed while the data is sealed, the send
  // fails instead of moving to a newer connection.
  const QPointer<ChatSocketConnection> socket(m_socket.get());
  const AwaitGuard guard(this);
  // The sealer captures a copy, so sealing does not depend on the client staying alive.
  const PayloadProtectionConfig protection = m_protection;
  const ChatCommandSealer sealer = [protection](JsonObject data) { return sealCommandData(protection, data); };
  const JsonObject wire = co_await ChatCommandEnvelope::toWireJson(command, sealer);
  if (guard && logEnabled(LogCategory::Connection)) {
    log(LogCategory::Connection,
        {QStringLiteral("日志类型: WebSocket 发送"), QStringLiteral("命令类型: ") + command.command(),
         QStringLiteral("消息内容: ") + formatDebugLogJson(wire)});
  }
  if (!socket) throw StateError(QStringLiteral("WebSocket is not connected."));
  socket->send(QString::fromUtf8(toJsonText(wire)));
}

void ChatWebSocketClient::onTextFrame(const QString& text) {
  std::optional<JsonValue> decoded;
  try {
    decoded = parseJsonText(text.toUtf8());
  } catch (const FormatException&) {
  }
  std::optional<ChatRealtimeEventEnvelope> envelope;
  // Frames that are not JSON, have no "data" object or fail in fromJson() leave the envelope
  // empty; they can be logged but emit no event.
  if (decoded && decoded->isObject() && decoded->toObject().value(QLatin1StringView("data")).isObject()) {
    try {
      envelope = ChatRealtimeEventEnvelope::fromJson(decoded->toObject());
    } catch (...) {
    }
  }
  const bool presence = envelope && envelope->eventType() == chat_event_types::kPresenceUpdated;
  const LogCategory category = presence ? LogCategory::Presence : LogCategory::Connection;
  // Formatting a frame costs more than routing it: only when the log is on.
  if (logEnabled(category)) {
    QStringList entries{QStringLiteral("日志类型: WebSocket 接收"),
                        QStringLiteral("事件类型: ") + (envelope ? envelope->eventType() : QStringLiteral("未知")),
                        QStringLiteral("原始消息: ") + (decoded ? formatDebugLogJson(*decoded) : text)};
    if (NetworkDeveloperOptions::current().parsedLogEnabled) {
      entries.append(QStringLiteral("解析结果: ") +
                     (envelope ? formatDebugLogJson(envelope->toJson()) : QStringLiteral("无")));
    }
    log(category, entries);
  }
  // Emitted last, because a slot may delete the client.
  if (envelope && !m_disposed) Q_EMIT eventReceived(*envelope);
}

void ChatWebSocketClient::onBinaryFrame(const QByteArray& data) {
  JsonArray bytes;
  bytes.reserve(data.size());
  // The cast logs byte 0xFF as 255; where char is signed it would otherwise appear as -1.
  for (const char byte : data) bytes.append(static_cast<unsigned char>(byte));
  QStringList entries{QStringLiteral("日志类型: WebSocket 接收"), QStringLiteral("事件类型: 未知"),
                      QStringLiteral("原始消息: ") + formatDebugLogJson(bytes)};
  if (NetworkDeveloperOptions::current().parsedLogEnabled) entries.append(QStringLiteral("解析结果: 无"));
  log(LogCategory::Connection, entries);
}

void ChatWebSocketClient::emitState(ChatWebSocketConnectionState state) {
  if (m_disposed) return;
  Q_EMIT connectionStateChanged(state);
}

bool ChatWebSocketClient::logEnabled(LogCategory category) {
  // Read on each call, so a changed option takes effect with the next log entry.
  const NetworkDeveloperOptions settings = NetworkDeveloperOptions::current();
  return category == LogCategory::Presence ? settings.webSocketPresenceLogEnabled : settings.webSocketLogEnabled;
}

void ChatWebSocketClient::log(LogCategory category, const QStringList& entries) const {
  if (!logEnabled(category)) return;
  printDebugLogBlock(m_logSink, QStringLiteral("*****************WebSocketLog****************"), entries,
                     QStringLiteral("*****************WebSocketLog end****************"));
}

}  // namespace tovan
