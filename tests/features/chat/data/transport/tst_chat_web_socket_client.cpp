/*
 * Drives a ChatWebSocketClient without a network or real waiting: fake sockets stand in for the
 * connection and a manual clock for the timers. The Harness hands the client a socket factory,
 * records the signals and log lines it emits, and lets a test decide when and how an opening
 * attempt ends. A typical test scripts or completes an outcome, calls settle() so that resumed
 * coroutines can run, advances the clock where a retry is due, and then compares the whole list of
 * states and the number of attempts. The tests cover connecting, reconnecting, ending the session,
 * received frames, logging and sealed commands.
 */
#include <QtTest>

#include "core/async/detached.h"
#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/network/payload_protection_codec.h"
#include "core/network/payload_protection_exception.h"
#include "core/network/session_expiration_notifier.h"
#include "fake_backend.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/model/commands/agent_task_cancel_command_payload.h"
#include "features/chat/model/commands/message_retry_command_payload.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using State = ChatWebSocketConnectionState;

namespace {

// A socket the test drives: records what is sent, closes on request (optionally held open), and reports
// frames, errors and the peer's close when told.
class FakeSocket final : public ChatSocketConnection {
 public:
  // Sending after close() throws, so a client that keeps using a socket it has closed is noticed.
  void send(const QString& text) override {
    if (closed) throw StateError(QStringLiteral("WebSocket is not connected."));
    sent.append(text);
  }
  void setKeepAliveInterval(qint64 intervalMs) override { keepAliveMs = intervalMs; }
  // The flag is set before the wait, so a test can see that closing was requested while closeGate
  // still holds the coroutine.
  QCoro::Task<void> close() override {
    closed = true;
    if (holdClose) co_await closeGate.wait();
  }
  std::optional<int> closeCode() const override { return code; }
  std::optional<QString> closeReason() const override { return reason; }

  // Code and reason are stored before deliverDone(), because the client can read them as soon as
  // it is told. The closed flag stays false here: it records only a close asked for through
  // close().
  void peerClose(std::optional<int> closeCode, std::optional<QString> closeReason) {
    code = closeCode;
    reason = std::move(closeReason);
    deliverDone();
  }
  void frame(const QString& text) { deliverText(text); }
  void binary(const QByteArray& data) { deliverBinary(data); }
  void fail() { deliverError(QStringLiteral("broken pipe")); }

  QStringList sent;
  // Stays -1 until setKeepAliveInterval() is called, so a missing call cannot pass for a real
  // interval.
  qint64 keepAliveMs = -1;
  bool closed = false;
  bool holdClose = false;
  OneShot<bool> closeGate;
  std::optional<int> code;
  std::optional<QString> reason;
};

// Opens fake sockets. Each attempt waits for its outcome: 0 opens, a status refuses the upgrade with it, -1
// fails without a status. Scripted outcomes answer attempts as they come; without one an attempt waits.
class FakeSocketFactory {
 public:
  // Shared by the attempts list and the suspended open() coroutine, so it lives as long as either
  // needs it. The QPointer turns null once the client destroys the socket it owns.
  struct Attempt {
    QUrl uri;
    HttpHeaders headers;
    OneShot<int> outcome;
    QPointer<FakeSocket> socket;
  };

  // The returned function captures this, so the factory object must outlive the client that holds
  // it. Address and headers are recorded before the outcome is known, which lets tests inspect
  // refused attempts too.
  ChatSocketFactory factory() {
    return [this](QUrl uri, HttpHeaders headers) {
      auto attempt = std::make_shared<Attempt>();
      attempt->uri = uri;
      attempt->headers = headers;
      attempts.append(attempt);
      // Completing the outcome before open() waits for it is fine: the wait then finds the value
      // already there.
      if (!script.isEmpty()) attempt->outcome.complete(script.takeFirst());
      return open(attempt);
    };
  }

  // A static coroutine taking the shared pointer by value keeps all it needs in its own frame, so
  // it can stay suspended without relying on the lambda that started it.
  static QCoro::Task<std::unique_ptr<ChatSocketConnection>> open(std::shared_ptr<Attempt> attempt) {
    const int outcome = co_await attempt->outcome.wait();
    if (outcome != 0) {
      // A positive outcome travels as the status, for example 503 as 503, while -1 becomes an
      // exception with no status.
      throw ChatSocketOpenException(QStringLiteral("upgrade refused"),
                                    outcome > 0 ? std::optional<int>(outcome) : std::nullopt);
    }
    auto socket = std::make_unique<FakeSocket>();
    // The pointer is noted before ownership moves to the client; afterwards this is the test's way
    // to reach the socket.
    attempt->socket = socket.get();
    co_return socket;
  }

  // Null when there was no attempt, when the last one has not opened, and when its socket is
  // already destroyed.
  FakeSocket* lastSocket() const { return attempts.isEmpty() ? nullptr : attempts.last()->socket.data(); }
  // Needs at least one attempt, since last() must not be called on an empty list.
  QByteArray lastAuthorization() const { return attempts.last()->headers.value("Authorization").value_or(""); }

  QList<std::shared_ptr<Attempt>> attempts;
  QList<int> script;
};

// One round may resume a coroutine that queues work for the next, hence several rounds. It does
// not move the manual clock, so retry delays stay pending until a test advances the time.
void settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

ApiDeployment deployment(PayloadProtectionConfig protection = {}) {
  ApiDeployment settings = testDeployment();
  // The base address has both a path and a query so that a test can tell them apart: the socket
  // address keeps tenant=a but replaces /base with /api/v1/ws.
  settings.buildBaseUrl = QStringLiteral("http://127.0.0.1:9/base?tenant=a");
  settings.nonProductionProtection = std::move(protection);
  return settings;
}

// One client over fake sockets and a manual clock, with its states, events, log lines and session events.
struct Harness {
  // The default token is padded with blanks to show where trimming happens. Passing no protection
  // leaves the client's option unset, which differs from passing an empty configuration.
  explicit Harness(QString token = QStringLiteral(" tok-1 "), std::optional<PayloadProtectionConfig> protection = {}) {
    ChatWebSocketClient::Options options;
    options.socketFactory = sockets.factory();
    options.logSink = [this](const QString& line) { logLines.append(line); };
    options.protection = protection;
    client = std::make_unique<ChatWebSocketClient>(std::move(token), std::move(options));
    // The client is the context object of these connections, so they end with it. That matters
    // most for the session notifier below, whose sender does not belong to this harness.
    QObject::connect(client.get(), &ChatWebSocketClient::connectionStateChanged, client.get(),
                     [this](State state) { states.append(state); });
    QObject::connect(client.get(), &ChatWebSocketClient::eventReceived, client.get(),
                     [this](const ChatRealtimeEventEnvelope& event) { events.append(event.eventType()); });
    // The two closing signals write 1 and 2 into the same list, so a test can check their order as
    // well as their number.
    QObject::connect(client.get(), &ChatWebSocketClient::eventsClosed, client.get(), [this] { closed.append(1); });
    QObject::connect(client.get(), &ChatWebSocketClient::connectionStatesClosed, client.get(),
                     [this] { closed.append(2); });
    QObject::connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, client.get(),
                     [this](const SessionExpiredEvent& event) { sessions.append(event); });
  }

  // Attempts left waiting end, so that no suspended step outlives the test.
  ~Harness() {
    // The client goes first, so the failures sent to the remaining attempts cannot make it
    // schedule new ones.
    client.reset();
    for (const auto& attempt : sockets.attempts) attempt->outcome.complete(-1);
    settle();
  }

  // Starts connect() and returns where its result lands.
  std::shared_ptr<std::optional<ChatConnectResult>> startConnect() {
    auto result = std::make_shared<std::optional<ChatConnectResult>>();
    // The lambda captures nothing and takes client and result as parameters, because parameters
    // are kept in the coroutine frame while captures would vanish with the temporary lambda. An
    // empty optional means connect() is still pending.
    runDetached(
        [](ChatWebSocketClient* target, std::shared_ptr<std::optional<ChatConnectResult>> out) -> QCoro::Task<void> {
          *out = co_await target->connect();
        }(client.get(), result),
        QStringLiteral("connect"));
    return result;
  }

  // Queues a successful outcome first, so the attempt opens by itself. A failing check returns
  // from this helper, not from the test that called it.
  void connectOpen() {
    sockets.script.append(0);
    const auto result = startConnect();
    QVERIFY(waitUntil([&] { return result->has_value(); }, 2000));
    QCOMPARE(**result, ChatConnectResult::Connected);
  }

  // Compares whole lines, not parts of them. A line that occurs once per log block therefore gives
  // the number of blocks.
  int blocksWith(const QString& line) const { return logLines.count(line); }

  // Order matters: clock, settings, socket factory and the recording lists are declared before the
  // client, so they exist before it is built and outlast it.
  ScopedManualClock time;
  ScopedApiDeployment settings{deployment()};
  FakeSocketFactory sockets;
  QList<State> states;
  QStringList events;
  QStringList logLines;
  QList<int> closed;
  QList<SessionExpiredEvent> sessions;
  std::unique_ptr<ChatWebSocketClient> client;
};

// Builds a well-formed event frame. The rejected rows of receivedFrames_data differ from it, for
// instance by lacking event_id or by having a list as data.
QString eventText(const QString& type, const QString& id = QStringLiteral("e1")) {
  return QString::fromUtf8(
      toJsonText(JsonObject{{QStringLiteral("event_id"), id},
                            {QStringLiteral("event_type"), type},
                            {QStringLiteral("occurred_at"), QStringLiteral("2026-01-05T08:30:00Z")},
                            {QStringLiteral("data"), JsonObject{}}}));
}

}  // namespace

class ChatWebSocketClientTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void connectOpensWithTheTrimmedBearerToken() {
    Harness h;
    h.connectOpen();
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected}));
    QCOMPARE(h.sockets.attempts.size(), 1);
    QCOMPARE(h.sockets.attempts[0]->uri.toString(), QStringLiteral("ws://127.0.0.1:9/api/v1/ws?tenant=a"));
    QCOMPARE(h.sockets.attempts[0]->headers.entries().size(), 1);
    QCOMPARE(h.sockets.lastAuthorization(), QByteArray("Bearer tok-1"));
    // The interval is in milliseconds, so the client asks for a keep-alive every 20 seconds.
    QCOMPARE(h.sockets.lastSocket()->keepAliveMs, 20000);
    QVERIFY(h.client->isConnected());

    // Connected already: answered at once, nothing emitted, no attempt.
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    QCOMPARE(h.states.size(), 2);
    QCOMPARE(h.sockets.attempts.size(), 1);
  }

  void concurrentConnectsShareOneAttempt() {
    // No outcome is scripted, so the attempt stays open while both calls wait. Had the second call
    // started its own, settle() would have let it appear before the count is checked.
    Harness h;
    const auto first = h.startConnect();
    const auto second = h.startConnect();
    settle();
    QCOMPARE(h.sockets.attempts.size(), 1);
    h.sockets.attempts[0]->outcome.complete(0);
    QVERIFY(waitUntil([&] { return first->has_value() && second->has_value(); }));
    QCOMPARE(**first, ChatConnectResult::Connected);
    QCOMPARE(**second, ChatConnectResult::Connected);
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected}));
  }

  void disposeEndsEverythingOnce() {
    Harness h;
    h.connectOpen();
    // Held through a QPointer because disposing may destroy the socket; a destroyed socket and a
    // closed one both pass below.
    QPointer<FakeSocket> socket = h.sockets.lastSocket();
    runTask(h.client->dispose());
    runTask(h.client->dispose());
    // The second dispose() adds nothing, and the event stream closes before the state stream.
    QCOMPARE(h.closed, (QList<int>{1, 2}));
    QVERIFY(!socket || socket->closed);
    QVERIFY(!h.client->isConnected());
    const int statesBefore = h.states.size();
    // After dispose() a connect() is answered with Canceled, without an attempt or a state change.
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Canceled);
    settle();
    QCOMPARE(h.states.size(), statesBefore);
    QCOMPARE(h.sockets.attempts.size(), 1);
  }

  void dropReconnectsEveryThreeSecondsUntilConnected() {
    Harness h;
    h.connectOpen();
    h.sockets.lastSocket()->peerClose(1006, std::nullopt);
    settle();
    QCOMPARE(h.states.last(), State::Reconnecting);
    QVERIFY(!h.client->isConnected());

    // Three failures, each retried 3 s after the previous one; then a success.
    const QList<int> outcomes{-1, 503, -1, 0};
    for (int i = 0; i < outcomes.size(); ++i) {
      // Stepping 2999 ms and then 1 ms pins the delay to exactly 3 s. In the first pass the count
      // is still 1 before the last millisecond and 2 after it; in the fourth it goes from 4 to 5.
      h.time.clock.advance(2999);
      settle();
      QCOMPARE(h.sockets.attempts.size(), 1 + i);
      h.time.clock.advance(1);
      settle();
      QCOMPARE(h.sockets.attempts.size(), 2 + i);
      // The clock stands still between attempt and failure, so the next delay is counted from this
      // point.
      h.sockets.attempts.last()->outcome.complete(outcomes[i]);
      settle();
    }
    // Reconnecting is emitted once for the whole series, not again for each failed attempt.
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected, State::Reconnecting, State::Connected}));
    QVERIFY(h.client->isConnected());
  }

  void socketErrorThenDoneReconnectsOnce() {
    Harness h;
    h.connectOpen();
    FakeSocket* socket = h.sockets.lastSocket();
    // Error and done arrive back to back, with no event processing between them, as two reports of
    // the same loss. The raw pointer relies on the socket surviving the error callback.
    socket->fail();
    socket->peerClose(1006, std::nullopt);
    settle();
    QCOMPARE(h.states.count(State::Reconnecting), 1);
    // One full delay gives one new attempt, so the two reports did not each start a timer.
    h.time.clock.advance(3000);
    settle();
    QCOMPARE(h.sockets.attempts.size(), 2);
  }

  void refusedUpgrade_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("fatal");
    // Statuses 400 to 499 end the connecting for good. The rows at 499 and 500 mark the upper
    // edge, and a redirect or a missing status is retried like a server error.
    QTest::newRow("400") << 400 << true;
    QTest::newRow("401") << 401 << true;
    QTest::newRow("499") << 499 << true;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("503") << 503 << false;
    QTest::newRow("302") << 302 << false;
    QTest::newRow("no status") << -1 << false;
  }

  void refusedUpgrade() {
    QFETCH(int, outcome);
    QFETCH(bool, fatal);
    // The third argument switches the connection log on, which the check of the logged verdict
    // below needs.
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true));
    Harness h;
    h.sockets.script.append(outcome);
    const auto result = h.startConnect();
    settle();
    QCOMPARE(h.blocksWith(QStringLiteral("是否致命握手失败: ") + (fatal ? QStringLiteral("是") : QStringLiteral("否"))),
             1);
    if (fatal) {
      QCOMPARE(result->value(), ChatConnectResult::Canceled);
      QCOMPARE(h.states, (QList<State>{State::Connecting, State::Disconnected}));
      // Sixty seconds would cover twenty retry delays, so an unchanged attempt count shows that no
      // retry is scheduled.
      h.time.clock.advance(60000);
      settle();
      QCOMPARE(h.sockets.attempts.size(), 1);
      QVERIFY(h.sessions.isEmpty());
      // A later connect() starts afresh.
      h.sockets.script.append(0);
      QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    } else {
      // A retryable refusal leaves the caller's connect() pending. It is answered only when a
      // later attempt opens, here the third.
      QVERIFY(!result->has_value());
      QCOMPARE(h.states, (QList<State>{State::Connecting, State::Reconnecting}));
      // The second attempt is refused the same way and the third opens, which makes three attempts
      // but still a single Reconnecting.
      h.sockets.script.append(outcome);
      h.time.clock.advance(3000);
      settle();
      h.sockets.script.append(0);
      h.time.clock.advance(3000);
      settle();
      QCOMPARE(h.sockets.attempts.size(), 3);
      QCOMPARE(result->value(), ChatConnectResult::Connected);
      QCOMPARE(h.states, (QList<State>{State::Connecting, State::Reconnecting, State::Connected}));
    }
  }

  void connectDuringPendingReconnectAttemptsAtOnce() {
    Harness h;
    h.connectOpen();
    h.sockets.lastSocket()->peerClose(1001, std::nullopt);
    settle();
    h.sockets.script.append(0);
    // The clock has not moved since the drop, so success here means that connect() did not wait
    // for the pending retry.
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    QCOMPARE(h.sockets.attempts.size(), 2);
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected, State::Reconnecting, State::Connected}));
    // Passing the original retry time shows that the earlier timer no longer leads to an extra
    // attempt.
    h.time.clock.advance(3000);
    settle();
    QCOMPARE(h.sockets.attempts.size(), 2);
  }

  void sessionReplacedClose_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("renewToken");
    QTest::addColumn<bool>("endsSession");
    // Three things must hold for the session to end: code 4001, the reason SESSION_REPLACED once
    // trimmed, and a socket opened with the token that is still current. The other rows break one
    // of them each.
    QTest::newRow("replaced, current token") << 4001 << QStringLiteral("  SESSION_REPLACED ") << false << true;
    QTest::newRow("replaced, renewed token") << 4001 << QStringLiteral("SESSION_REPLACED") << true << false;
    QTest::newRow("4001, other reason") << 4001 << QStringLiteral("KICKED") << false << false;
    QTest::newRow("other code") << 4000 << QStringLiteral("SESSION_REPLACED") << false << false;
  }

  void sessionReplacedClose() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(bool, renewToken);
    QFETCH(bool, endsSession);
    Harness h;
    h.connectOpen();
    // Renewed after opening, so the socket was opened with tok-1 while the client already holds
    // tok-2. The close then concerns an old token and must not end the new session.
    if (renewToken) h.client->updateAccessToken(QStringLiteral("tok-2"));
    h.sockets.lastSocket()->peerClose(code, reason);
    settle();
    // One retry delay passes before the checks, so a reconnect that should not happen would be
    // visible in the attempt count.
    h.time.clock.advance(3000);
    settle();
    if (endsSession) {
      QCOMPARE(h.states.last(), State::Disconnected);
      QCOMPARE(h.sessions.size(), 1);
      QCOMPARE(h.sessions[0].message, QStringLiteral("同类设备已登录，请重新登录"));
      QCOMPARE(h.sessions[0].reason, SessionInvalidationReason::Replaced);
      QCOMPARE(h.sessions[0].token, std::optional<QString>(QStringLiteral("tok-1")));
      QCOMPARE(h.sockets.attempts.size(), 1);
    } else {
      // The second attempt has no scripted outcome and keeps waiting, so the state remains
      // Reconnecting.
      QCOMPARE(h.states.last(), State::Reconnecting);
      QVERIFY(h.sessions.isEmpty());
      QCOMPARE(h.sockets.attempts.size(), 2);
      QCOMPARE(h.sockets.lastAuthorization(), renewToken ? QByteArray("Bearer tok-2") : QByteArray("Bearer tok-1"));
    }
  }

  void disconnectCancelsAPendingConnect() {
    Harness h;
    const auto result = h.startConnect();
    settle();
    // The opening attempt is still undecided here, so disconnect() has to answer the waiting
    // connect() itself instead of leaving it to the attempt.
    runTask(h.client->disconnect());
    settle();
    QCOMPARE(result->value(), ChatConnectResult::Canceled);
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Disconnected}));

    // The attempt of the ended generation opens late: its socket is closed, nothing changes.
    h.sockets.attempts[0]->outcome.complete(0);
    settle();
    // A null pointer passes too, because the client may already have destroyed the late socket.
    QVERIFY(h.sockets.lastSocket() == nullptr || h.sockets.lastSocket()->closed);
    QCOMPARE(h.states.size(), 2);
    QVERIFY(!h.client->isConnected());
  }

  void connectWhileDisconnectClosesReconnects() {
    Harness h;
    h.connectOpen();
    FakeSocket* socket = h.sockets.lastSocket();
    socket->holdClose = true;
    // The gate is copied because the socket may be gone when it is needed; completing the copy
    // releases the same wait.
    OneShot<bool> gate = socket->closeGate;
    bool disconnected = false;
    runDetached(
        [](ChatWebSocketClient* target, bool* done) -> QCoro::Task<void> {
          co_await target->disconnect();
          *done = true;
        }(h.client.get(), &disconnected),
        QStringLiteral("disconnect"));
    // Checked while the close is still held: the client counts as disconnected from the moment
    // disconnect() starts, not from when the socket has finished closing.
    QVERIFY(!h.client->isConnected());
    h.sockets.script.append(0);
    const auto result = h.startConnect();
    settle();
    // Although an outcome is ready, no second attempt exists yet: the new connect() waits for the
    // old socket to finish closing.
    QCOMPARE(h.sockets.attempts.size(), 1);
    gate.complete(true);
    QVERIFY(waitUntil([&] { return disconnected && result->has_value(); }));
    QCOMPARE(result->value(), ChatConnectResult::Connected);
    // The list goes from Connected straight to Connecting. No Disconnected appears in between,
    // because the new connect() took over before the close ended.
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected, State::Connecting, State::Connected}));
  }

  void updateAccessToken() {
    Harness h;
    h.connectOpen();
    // A blank token is ignored and the old one stays. It is still returned with its blanks, since
    // accessToken() gives back the constructor's text unchanged, whereas an updated token is
    // stored trimmed.
    h.client->updateAccessToken(QStringLiteral("   "));
    QCOMPARE(h.client->accessToken(), QStringLiteral(" tok-1 "));
    h.client->updateAccessToken(QStringLiteral(" tok-2 "));
    QCOMPARE(h.client->accessToken(), QStringLiteral("tok-2"));
    // Changing the token leaves the open socket alone; the new one is used for the next attempt,
    // as the header after the drop shows.
    QVERIFY(h.client->isConnected());
    QVERIFY(!h.sockets.lastSocket()->closed);
    h.sockets.lastSocket()->peerClose(1006, std::nullopt);
    h.sockets.script.append(0);
    h.time.clock.advance(3000);
    settle();
    QCOMPARE(h.sockets.lastAuthorization(), QByteArray("Bearer tok-2"));
  }

  void receivedFrames_data() {
    QTest::addColumn<QString>("frame");
    // An empty value means that the frame must not be published. An unknown but well-formed type
    // is published under its own name.
    QTest::addColumn<QString>("published");
    QTest::newRow("known type") << eventText(QStringLiteral("message.created")) << QStringLiteral("message.created");
    QTest::newRow("unknown type") << eventText(QStringLiteral("brand.new")) << QStringLiteral("brand.new");
    QTest::newRow("not JSON") << QStringLiteral("hello {") << QString();
    QTest::newRow("data is a list")
        << QStringLiteral(
               R"({"event_id":"e","event_type":"message.created","occurred_at":"2026-01-05T08:30:00Z","data":[]})")
        << QString();
    QTest::newRow("no event_id")
        << QStringLiteral(R"({"event_type":"message.created","occurred_at":"2026-01-05T08:30:00Z","data":{}})")
        << QString();
    QTest::newRow("a JSON list") << QStringLiteral("[1,2]") << QString();
  }

  void receivedFrames() {
    QFETCH(QString, frame);
    QFETCH(QString, published);
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, true, true));
    Harness h;
    h.connectOpen();
    // Dropping the lines logged while connecting makes the receive block start at index 0, which
    // the checks by position rely on.
    h.logLines.clear();
    h.sockets.lastSocket()->frame(frame);
    QCOMPARE(h.events, published.isEmpty() ? QStringList() : QStringList{published});
    QCOMPARE(h.logLines.first(), QStringLiteral("*****************WebSocketLog****************"));
    QCOMPARE(h.logLines.at(1), QStringLiteral("日志类型: WebSocket 接收"));
    // The logged type comes from a successful parse. The row whose data is a list does contain
    // message.created, yet it is logged as unknown.
    QCOMPARE(h.logLines.at(2),
             QStringLiteral("事件类型: ") + (published.isEmpty() ? QStringLiteral("未知") : published));
    QVERIFY(h.logLines.at(3).startsWith(QStringLiteral("原始消息: ")));
    // Matches a complete line: a parsed event is printed over several lines, of which the first
    // ends with the opening brace.
    QVERIFY(h.logLines.contains(published.isEmpty() ? QStringLiteral("解析结果: 无") : QStringLiteral("解析结果: {")));
    QCOMPARE(h.logLines.last(), QStringLiteral("*****************WebSocketLog end****************"));
  }

  void binaryFramesAreLoggedAndDropped() {
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true));
    Harness h;
    h.connectOpen();
    h.logLines.clear();
    // The bytes hold a valid event on purpose, so it is the binary form alone that keeps it from
    // being published.
    h.sockets.lastSocket()->binary(eventText(QStringLiteral("message.created")).toUtf8());
    QVERIFY(h.events.isEmpty());
    QCOMPARE(h.logLines.at(2), QStringLiteral("事件类型: 未知"));
    // The log shows the frame as a list, not as the text the bytes would spell.
    QCOMPARE(h.logLines.at(3), QStringLiteral("原始消息: ["));
  }

  void receiveLogShowsTheFrameAsIndentedJson() {
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true));
    Harness h;
    h.connectOpen();
    h.logLines.clear();
    h.sockets.lastSocket()->frame(QStringLiteral(R"({"b":1.0,"a":[true]})"));
    // Skips the header, the log type and the event type, then takes the six lines of the message.
    // Key order stays b before a, and 1.0 is not shortened to 1, although the frame is no valid
    // event.
    QCOMPARE(h.logLines.mid(3, 6), (QStringList{QStringLiteral("原始消息: {"), QStringLiteral(R"(  "b": 1.0,)"),
                                                QStringLiteral(R"(  "a": [)"), QStringLiteral("    true"),
                                                QStringLiteral("  ]"), QStringLiteral("}")}));
    QVERIFY(!h.logLines.contains(QStringLiteral("解析结果: 无")));  // parsed log switch off
  }

  void presenceFramesFollowTheirOwnSwitch_data() {
    QTest::addColumn<bool>("connectionLog");
    QTest::addColumn<bool>("presenceLog");
    QTest::newRow("connection only") << true << false;
    QTest::newRow("presence only") << false << true;
  }

  void presenceFramesFollowTheirOwnSwitch() {
    QFETCH(bool, connectionLog);
    QFETCH(bool, presenceLog);
    // The fourth argument is the presence switch. Each row turns on just one of the two, so a
    // frame logged under the wrong switch is noticed.
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, connectionLog, presenceLog));
    Harness h;
    h.connectOpen();
    h.logLines.clear();
    h.sockets.lastSocket()->frame(eventText(QStringLiteral("presence.updated")));
    // Publishing does not depend on the log switches: the event arrives in both rows.
    QCOMPARE(h.events, QStringList{QStringLiteral("presence.updated")});
    QCOMPARE(h.blocksWith(QStringLiteral("事件类型: presence.updated")), presenceLog ? 1 : 0);
    h.sockets.lastSocket()->frame(eventText(QStringLiteral("message.created")));
    QCOMPARE(h.blocksWith(QStringLiteral("事件类型: message.created")), connectionLog ? 1 : 0);
  }

  void connectLogMasksTheToken() {
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true));
    Harness h(QStringLiteral("secret-token-XYZ"));
    h.connectOpen();
    const QString all = h.logLines.join(QLatin1Char('\n'));
    // Both ends of the token are searched for, so a mask that left its beginning or its end
    // readable would fail.
    QVERIFY(!all.contains(QStringLiteral("secret")));
    QVERIFY(!all.contains(QStringLiteral("XYZ")));
    // Compares the complete first block, eleven lines including the two markers, so an added or
    // reordered line fails as well.
    QCOMPARE(h.logLines.mid(0, 11),
             (QStringList{QStringLiteral("*****************WebSocketLog****************"),
                          QStringLiteral("日志类型: WebSocket 连接开始"),
                          QStringLiteral("连接地址: ws://127.0.0.1:9/api/v1/ws?tenant=a"),
                          QStringLiteral("Query 参数: {"), QStringLiteral(R"(  "tenant": "a")"), QStringLiteral("}"),
                          QStringLiteral("请求头: {"), QStringLiteral(R"(  "Authorization": "Bearer ******")"),
                          QStringLiteral("}"), QStringLiteral("请求参数: 无"),
                          QStringLiteral("*****************WebSocketLog end****************")}));
    QVERIFY(h.logLines.contains(QStringLiteral("日志类型: WebSocket 连接成功")));
  }

  void sendWithoutSocketFailsAndLogsNothing() {
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true));
    Harness h;
    try {
      runTask(h.client->sendCommand(ChatCommandEnvelope::of(
          MessageRetryCommandPayload(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("k1")))));
      QFAIL("expected StateError");
    } catch (const StateError& error) {
      QCOMPARE(error.message(), QStringLiteral("WebSocket is not connected."));
    }
    // The check for a socket comes before logging, so a command that was never sent leaves no
    // trace in the log.
    QVERIFY(h.logLines.isEmpty());
  }

  void protectedCommandsAreSealed() {
    ScopedDevDebugSettings logs(DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true));
    // The same key goes to the client and to the codec below, which is how the test can open what
    // the client sealed.
    const PayloadProtectionConfig key = FakeBackend::generateTestProtection();
    Harness h(QStringLiteral("tok"), key);
    h.connectOpen();
    h.logLines.clear();
    runTask(h.client->sendCommand(ChatCommandEnvelope::of(
        AgentTaskCancelCommandPayload(QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("a1")))));
    // Sent over the same protected client to show that sealing depends on the command: this one
    // goes out in clear text.
    runTask(h.client->sendCommand(ChatCommandEnvelope::of(
        MessageRetryCommandPayload(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("k1")))));
    const QStringList& sent = h.sockets.lastSocket()->sent;
    QCOMPARE(sent.size(), 2);

    const JsonObject sealed = parseJsonText(sent[0].toUtf8()).toObject();
    // The command name stays readable next to the sealed data, so just the payload needs the key.
    QCOMPARE(sealed.keys(), (QStringList{QStringLiteral("command"), QStringLiteral("data")}));
    QCOMPARE(sealed.value(QLatin1StringView("command")).toString(), QStringLiteral("agent_task.cancel"));
    const QJsonObject opened =
        PayloadProtectionCodec(key).decrypt(sealed.value(QLatin1StringView("data")).toQJsonValue().toObject());
    QCOMPARE(opened.value(QStringLiteral("task_id")).toString(), QStringLiteral("t1"));
    // The clear payload is not on the wire (its ids are short enough to turn up in the ciphertext by chance).
    QVERIFY(!sent[0].contains(QStringLiteral("task_id")));

    // Compared as bytes, which also fixes the order of the keys and the absence of spaces.
    QCOMPARE(sent[1].toUtf8(),
             QByteArray(R"({"command":"message.retry","data":{"conversation_id":"c1","message_id":"m1",)"
                        R"("client_message_id":"k1"}})"));
    QVERIFY(h.logLines.contains(QStringLiteral("命令类型: agent_task.cancel")));
    QVERIFY(h.logLines.contains(QStringLiteral(R"(  "command": "message.retry",)")));
  }

  void protectedCommandNeedsConfiguredProtection() {
    // An empty configuration is passed explicitly, and the socket is open, so the failure can only
    // come from the protection and not from a missing connection.
    Harness h(QStringLiteral("tok"), PayloadProtectionConfig{});
    h.connectOpen();
    try {
      runTask(h.client->sendCommand(ChatCommandEnvelope::of(
          AgentTaskCancelCommandPayload(QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("a1")))));
      QFAIL("expected PayloadProtectionException");
    } catch (const PayloadProtectionException& error) {
      QCOMPARE(error.message(), QStringLiteral("Protection config is not configured."));
    }
    // The exception is raised before anything reaches the socket; the payload is not sent in clear
    // text instead.
    QVERIFY(h.sockets.lastSocket()->sent.isEmpty());
  }

  void framesBeforeListeningFollowTheConnectedState() {
    Harness h;
    const auto result = h.startConnect();
    settle();
    // The socket receives a frame and closes before the client took it over.
    QObject::connect(h.client.get(), &ChatWebSocketClient::connectionStateChanged, h.client.get(), [&](State state) {
      // Runs during the state signal itself, so the early frame must still be held back at that
      // moment. A failing check leaves just the lambda but is still recorded.
      if (state == State::Connected) QVERIFY(h.events.isEmpty());
    });
    h.sockets.attempts[0]->outcome.complete(0);
    // Waits for the socket to exist and no longer. A settle() here would give the client time to
    // take the socket over before the frame arrives.
    QVERIFY(waitUntil([&] { return h.sockets.lastSocket() != nullptr; }));
    FakeSocket* socket = h.sockets.lastSocket();
    socket->frame(eventText(QStringLiteral("message.created")));
    socket->peerClose(1006, std::nullopt);
    QVERIFY(waitUntil([&] { return result->has_value(); }));
    settle();
    QCOMPARE(h.events, QStringList{QStringLiteral("message.created")});
    // The early close is held back like the frame: Connected is reported first, then the event,
    // and the drop leads to Reconnecting as usual.
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected, State::Reconnecting}));
  }
};

QTEST_GUILESS_MAIN(ChatWebSocketClientTest)
#include "tst_chat_web_socket_client.moc"
