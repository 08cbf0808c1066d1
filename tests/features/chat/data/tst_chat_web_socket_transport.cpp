/*
 * Drives ChatWebSocketClient over real sockets and checks how it reacts to outages, refused
 * upgrades, server closes and unanswered pings. Each test that uses the client builds its own
 * Harness, connects, changes how the fake server behaves and compares the recorded states, events,
 * log lines and session expirations. Two kinds of time are in play: reconnect delays and pings
 * move only with the manual clock, while socket traffic needs real time in the event loop. A step
 * of the clock is therefore normally followed by a wait. One table-driven test skips the client
 * and opens a socket directly.
 */
#include <QtTest>

#include "core/async/detached.h"
#include "core/json/json_text.h"
#include "core/network/session_expiration_notifier.h"
#include "fake_backend.h"
#include "fake_realtime_server.h"
#include "features/chat/data/chat_web_socket_client.h"
#include "features/chat/data/message_retry_command_payload.h"
#include "features/chat/data/message_send_command_payload.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using State = ChatWebSocketConnectionState;

namespace {

// The client against the fake backend's realtime side over real sockets; reconnect delays and pings run on a
// manual clock.
struct Harness {
  // The order matters: the backend runs before its base URL is read, and the deployment is in
  // place before the client is created, so the client connects to the fake server.
  explicit Harness(QString token = QStringLiteral("tok")) {
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.buildBaseUrl = backend.baseUrl();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    ChatWebSocketClient::Options options;
    options.logSink = [this](const QString& line) { logLines.append(line); };
    client = std::make_unique<ChatWebSocketClient>(std::move(token), std::move(options));
    QObject::connect(client.get(), &ChatWebSocketClient::connectionStateChanged, client.get(),
                     [this](State state) { states.append(state); });
    QObject::connect(client.get(), &ChatWebSocketClient::eventReceived, client.get(),
                     [this](const ChatRealtimeEventEnvelope& event) { events.append(event.eventId()); });
    // The notifier is reached without a harness and can outlive it. Using the client as context
    // object ends the connection with the client, so the lambda is not called with a dangling
    // this.
    QObject::connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, client.get(),
                     [this](const SessionExpiredEvent& event) { sessions.append(event); });
  }

  // Counts the log lines equal to this text as a whole; a line with anything before or after it
  // would not be counted.
  int failedAttempts() const { return logLines.count(QStringLiteral("日志类型: WebSocket 连接失败")); }

  // Advances the manual clock and lets the sockets work until the condition holds.
  bool advanceUntil(qint64 ms, const std::function<bool()>& condition) {
    // The clock moves once per call, before the wait, so one call covers one reconnect delay. A
    // test that expects two attempts has to call this twice.
    time.clock.advance(ms);
    return waitUntil(condition, 5000);
  }

  ScopedDevDebugSettings logs{DevDebugSettings{}.copyWith(std::nullopt, std::nullopt, true)};
  ScopedManualClock time;
  FakeBackend backend;
  // Holds a pointer to the backend, so it is declared after it and destroyed before it.
  FakeRealtimeServer realtime{&backend};
  // Optional because its settings need the running backend's address, which is read in the
  // constructor body.
  std::optional<ScopedApiDeployment> deployment;
  QList<State> states;
  QStringList events;
  QStringList logLines;
  QList<SessionExpiredEvent> sessions;
  // Declared last so that it is destroyed first: its signal handlers and log sink write to the
  // lists above, and it works against the clock, servers and deployment declared before them.
  std::unique_ptr<ChatWebSocketClient> client;
};

}  // namespace

class ChatWebSocketTransportTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void handshakeCarriesTheBearerTokenAndReconnectsAfterAnOutage() {
    Harness h;
    h.realtime.setExpectedToken(QStringLiteral("tok"));
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected}));
    QCOMPARE(h.realtime.acceptedHandshakes().size(), 1);
    QCOMPARE(h.realtime.acceptedHandshakes()[0].header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(h.realtime.acceptedHandshakes()[0].path, QStringLiteral("/api/v1/ws"));

    // The server goes away.
    h.backend.stop();
    // Stopping the backend first means that no reconnect can succeed. Dropping the open socket is
    // what makes the client notice the outage.
    h.realtime.dropConnections();
    QVERIFY(waitUntil([&] { return h.states.size() == 3; }));
    QCOMPARE(h.states.last(), State::Reconnecting);

    // Each pass grants one delay and expects one more failure: 1 after the first 3000 ms, 2 after
    // the second.
    for (int failures = 1; failures <= 2; ++failures) {
      QVERIFY(h.advanceUntil(3000, [&] { return h.failedAttempts() == failures; }));
    }
    // The same port is needed because the client's base URL was fixed when the harness was built.
    QVERIFY(h.backend.start(h.backend.port()));
    QVERIFY(h.advanceUntil(3000, [&] { return h.states.size() == 4; }));
    // The two failed attempts leave no trace here: a single Reconnecting covers the whole outage.
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Connected, State::Reconnecting, State::Connected}));
    QCOMPARE(h.realtime.acceptedHandshakes().size(), 2);
    QVERIFY(h.client->isConnected());
  }

  void eventsAndCommandsTravelBothWays() {
    Harness h;
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    // The client can report Connected before the server has registered its side of the socket; a
    // frame pushed too early would have no connection to go to.
    QVERIFY(waitUntil([&] { return h.realtime.connectionCount() == 1; }));
    h.realtime.push(FakeRealtimeServer::eventFrame(QStringLiteral("message.created"), {}, QStringLiteral("e-7")));
    QVERIFY(waitUntil([&] { return h.events.size() == 1; }));
    QCOMPARE(h.events[0], QStringLiteral("e-7"));

    const MessageSendCommandPayload send(QStringLiteral("c1"), QStringLiteral("k1"), QStringLiteral("你好"),
                                         QStringLiteral("text"), std::nullopt, {}, {});
    runTask(h.client->sendCommand(ChatCommandEnvelope::of(send)));
    runTask(h.client->sendCommand(ChatCommandEnvelope::of(
        MessageRetryCommandPayload(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("k1")))));
    QVERIFY(waitUntil([&] { return h.realtime.commands().size() == 2; }));
    // Commands are recorded in sending order: the message send arrives sealed and opens to exactly
    // the JSON that went in, while the retry at index 1 travels as plain data.
    const RecordedCommand sealed = h.realtime.commands()[0];
    QCOMPARE(sealed.command, QStringLiteral("message.send"));
    QVERIFY(sealed.sealed);
    QVERIFY(sealed.protectionError.isEmpty());
    QCOMPARE(sealed.opened, send.toJson());
    QVERIFY(!h.realtime.commands()[1].sealed);
    QCOMPARE(h.realtime.commands()[1].plainData().value(QLatin1StringView("message_id")).toString(),
             QStringLiteral("m1"));
  }

  void clientErrorRefusalStopsForGood() {
    Harness h;
    // The harness connects with "tok", so expecting another token makes the server refuse the
    // handshake.
    h.realtime.setExpectedToken(QStringLiteral("another"));
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Canceled);
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Disconnected}));
    QVERIFY(h.logLines.contains(QStringLiteral("是否致命握手失败: 是")));
    // The baseline for the loop below, which grants 7 x 1000 ms, more than twice the 3000 ms that
    // brings a retry elsewhere. The short real waits give a wrongly scheduled attempt the chance
    // to reach the server and be counted.
    const qsizetype handshakes = h.realtime.handshakes().size();
    for (int i = 0; i < 7; ++i) {
      h.time.clock.advance(1000);
      QTest::qWait(20);
    }
    QCOMPARE(h.realtime.handshakes().size(), handshakes);
    QCOMPARE(h.states.size(), 2);
    // A refused handshake ends the client but is not announced as an expired session.
    QVERIFY(h.sessions.isEmpty());
  }

  void serverErrorRefusalKeepsRetrying() {
    Harness h;
    h.realtime.refuseUpgrades(503);
    const auto result = std::make_shared<std::optional<ChatConnectResult>>();
    // connect() does not finish while retries go on, so waiting for it here would keep the test
    // from moving the clock. The lambda takes parameters instead of captures because a coroutine
    // copies its parameters into its frame, whereas captures would die with the temporary lambda.
    // The shared result stays valid even if a failed check leaves the test early.
    runDetached(
        [](ChatWebSocketClient* client, std::shared_ptr<std::optional<ChatConnectResult>> out) -> QCoro::Task<void> {
          *out = co_await client->connect();
        }(h.client.get(), result));
    QVERIFY(waitUntil([&] { return h.failedAttempts() == 1; }));
    QVERIFY(h.logLines.contains(QStringLiteral("是否致命握手失败: 否")));
    QVERIFY(h.advanceUntil(3000, [&] { return h.failedAttempts() == 2; }));
    // Set after the second failure and before the next delay elapses, so the third attempt is the
    // one that succeeds and completes the first connect() call.
    h.realtime.acceptUpgrades();
    QVERIFY(h.advanceUntil(3000, [&] { return result->has_value(); }));
    QCOMPARE(result->value(), ChatConnectResult::Connected);
    QCOMPARE(h.states, (QList<State>{State::Connecting, State::Reconnecting, State::Connected}));
  }

  void refusedUpgradeReportsItsStatus_data() {
    QTest::addColumn<int>("refusal");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("503") << 503;
  }

  void refusedUpgradeReportsItsStatus() {
    QFETCH(int, refusal);
    Harness h;
    h.realtime.refuseUpgrades(refusal);
    HttpHeaders headers;
    headers.set("Authorization", "Bearer tok");
    const QUrl uri(h.backend.baseUrl().replace(QStringLiteral("http"), QStringLiteral("ws")) +
                   QStringLiteral("/api/v1/ws"));
    try {
      runTask(connectIoChatSocket(uri, headers));
      QFAIL("expected ChatSocketOpenException");
    } catch (const ChatSocketOpenException& error) {
      QCOMPARE(error.httpStatus(), std::optional<int>(refusal));
    }
    // The status comes from the one answer: the upgrade request and its token are sent once.
    QCOMPARE(h.realtime.handshakes().size(), 1);
    // Nothing listens on port 1: no answer, no status.
    try {
      runTask(connectIoChatSocket(QUrl(QStringLiteral("ws://127.0.0.1:1/api/v1/ws")), headers));
      QFAIL("expected ChatSocketOpenException");
    } catch (const ChatSocketOpenException& error) {
      // An empty status is what tells an unreachable server from one that answered with a refusal.
      QCOMPARE(error.httpStatus(), std::nullopt);
    }
  }

  void sessionReplacedCloseEndsOnlyTheCurrentToken() {
    Harness h;
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    QVERIFY(waitUntil([&] { return h.realtime.connectionCount() == 1; }));
    h.realtime.closeConnections(4001, QStringLiteral("SESSION_REPLACED"));
    // The three states are Connecting, Connected and the Disconnected that the close causes.
    QVERIFY(waitUntil([&] { return h.states.size() == 3; }));
    QCOMPARE(h.states.last(), State::Disconnected);
    QCOMPARE(h.sessions.size(), 1);
    QCOMPARE(h.sessions[0].reason, SessionInvalidationReason::Replaced);
    QCOMPARE(h.sessions[0].message, QStringLiteral("同类设备已登录，请重新登录"));

    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    QVERIFY(waitUntil([&] { return h.realtime.connectionCount() == 1; }));
    // The open socket was accepted with "tok". Changing the token first makes the coming close
    // concern a token the client no longer uses, so it must count as an outage and not as the end
    // of the session.
    h.client->updateAccessToken(QStringLiteral("tok-2"));
    h.realtime.closeConnections(4001, QStringLiteral("SESSION_REPLACED"));
    // States 4 and 5 come from the second connect(), state 6 from the close. The session list
    // stays at the one entry from the first round.
    QVERIFY(waitUntil([&] { return h.states.size() == 6; }));
    QCOMPARE(h.states.last(), State::Reconnecting);
    QCOMPARE(h.sessions.size(), 1);
    QVERIFY(h.advanceUntil(3000, [&] { return h.states.size() == 7; }));
    QCOMPARE(h.realtime.acceptedHandshakes().last().header("authorization"), QByteArray("Bearer tok-2"));
  }

  void unansweredPingDropsTheConnection() {
    Harness h;
    QCOMPARE(runTask(h.client->connect()), ChatConnectResult::Connected);
    // An answered ping keeps the connection.
    h.time.clock.advance(20000);
    // Real time for the answer to travel back before the next 20000 ms step makes another ping
    // due.
    QTest::qWait(100);
    h.time.clock.advance(20000);
    QTest::qWait(100);
    QCOMPARE(h.states.size(), 2);
    QVERIFY(h.client->isConnected());
    // The next ping gets no chance to be answered before the following one is due.
    h.time.clock.advance(20000);
    h.time.clock.advance(20000);
    // The two steps above run without the event loop between them, so the answer cannot be read in
    // time. The loss is then handled like an outage, with Reconnecting and not Disconnected.
    QVERIFY(waitUntil([&] { return h.states.size() == 3; }));
    QCOMPARE(h.states.last(), State::Reconnecting);
  }
};

QTEST_GUILESS_MAIN(ChatWebSocketTransportTest)
#include "tst_chat_web_socket_transport.moc"
