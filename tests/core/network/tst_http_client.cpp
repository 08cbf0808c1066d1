/*
 * Runs the real client from HttpClientFactory against a local fake backend and looks at both ends
 * of the exchange. A test scripts the answer, builds a client for the backend's address, runs the
 * request as a coroutine and then inspects the recorded request, the response or the notifier
 * events. Failures arrive as exceptions, which the helpers turn into values that can be compared.
 * Recorders for session and renewal events must exist before the request starts, because
 * interceptors raise those events while it is running.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

#include "core/json/json_text.h"
#include "core/network/access_token_refresh_interceptor.h"
#include "core/network/access_token_refresh_notifier.h"
#include "core/network/api_error_mapper.h"
#include "core/network/http_client_factory.h"
#include "core/network/network_log_interceptor.h"
#include "core/network/payload_protection_exception.h"
#include "core/network/sensitive_payload_protection_interceptor.h"
#include "core/network/session_expiration_notifier.h"
#include "core/network/session_invalidation_interceptor.h"
#include "core/network/url_path.h"
#include "fake_backend.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A started fake backend and the deployment settings that point the client's protection key at it.
struct Backend {
  // The key goes into the non-production slot because the backend's local address is not the
  // production one, and that is the slot ApiConfig::resolve() then reads. With the argument false
  // the slot is left as testDeployment() has it, which gives a client without protection.
  explicit Backend(bool protectionConfigured = true) {
    backend.start();
    ApiDeployment settings = testDeployment();
    if (protectionConfigured) settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
  }
  // Resolves the configuration at the moment of the call, so it depends on the deployment
  // installed by the constructor still being in place.
  HttpClientFactory factory() const { return HttpClientFactory(ApiConfig::resolve(backend.baseUrl())); }

  FakeBackend backend;
  // Optional because the settings need the started backend's key first, so the scoped object can
  // only be built inside the constructor body. Being declared last, it is destroyed before the
  // backend.
  std::optional<ScopedApiDeployment> deployment;
};

// The task is taken by value so that the coroutine owns it. Several tests keep the returned task
// and finish it later, when a referenced temporary would be gone. Only HttpTransportError becomes
// a value; other exceptions pass through to whoever awaits the result.
QCoro::Task<std::optional<HttpTransportError>> failureOf(QCoro::Task<HttpResponse> task) {
  try {
    co_await std::move(task);
  } catch (const HttpTransportError& error) {
    co_return error;
  }
  co_return std::nullopt;
}

HttpTransportError expectFailure(QCoro::Task<HttpResponse> task) {
  auto failure = runTask(failureOf(std::move(task)));
  // Throws because QVERIFY leaves by a plain return, which a function with a result cannot use. A
  // request that succeeds by mistake therefore still fails the test.
  if (!failure) throw std::runtime_error("the request did not fail");
  return *failure;
}

// The cause is held as an exception pointer, so it has to be rethrown to learn its type. A missing
// cause or one of another type gives an empty string, which then fails the caller's comparison.
QString causeMessage(const HttpTransportError& error) {
  try {
    if (error.cause()) std::rethrow_exception(error.cause());
  } catch (const PayloadProtectionException& cause) {
    return cause.message();
  } catch (...) {
  }
  return {};
}

// Its keys are not in alphabetical order: the body keeps the order it was given in.
JsonObject loginBody() {
  return {{QStringLiteral("identifier"), QStringLiteral("alice")},
          {QStringLiteral("password"), QStringLiteral("秘密")},
          {QStringLiteral("device_instance_id"), QStringLiteral("d-1")}};
}

const QString kLogin = QStringLiteral("/api/v1/auth/login");
const QString kPairing = QStringLiteral("/api/v1/agent-integrations/pairing-codes");

struct SessionEvents {
  SessionEvents() {
    // The context object ends the connection when the recorder goes out of scope, so events from
    // later tests do not reach a destroyed list.
    QObject::connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, &context,
                     [this](const SessionExpiredEvent& event) { events.append(event); });
  }
  QObject context;
  QList<SessionExpiredEvent> events;
};

// Works like the session recorder, but for access tokens that the server has replaced.
struct Renewals {
  Renewals() {
    QObject::connect(AccessTokenRefreshNotifier::events(), &AccessTokenRefreshNotifier::tokenRefreshed, &context,
                     [this](const AccessTokenRefreshEvent& event) { events.append(event); });
  }
  QObject context;
  QList<AccessTokenRefreshEvent> events;
};

}  // namespace

class HttpClientTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A blank token must act exactly like a missing one: no authorization header is sent, and the
  // chain is shorter as well.
  void clientCarriesHeadersAndItsChain_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("token trimmed") << QStringLiteral("  t-1 ") << QByteArray("Bearer t-1");
    QTest::newRow("blank token") << QStringLiteral("   ") << QByteArray();
    QTest::newRow("no token") << QString() << QByteArray();
  }

  void clientCarriesHeadersAndItsChain() {
    QFETCH(QString, token);
    QFETCH(QByteArray, authorization);
    Backend fixture;
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse::envelope(QJsonObject{}));
    auto client = fixture.factory().create(token.isNull() ? std::nullopt : std::optional<QString>(token));

    const HttpResponse response = runTask(client->get(QStringLiteral("/api/v1/auth/me")));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.jsonObject().value(QStringLiteral("code")).toInt(), 0);
    // The newest recorded request is the one just made, and it is read from the server's side, so
    // the header checks cover what was really sent.
    const RecordedRequest request = fixture.backend.requests().constLast();
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.header("authorization"), authorization);

    const auto& chain = client->interceptors();
    // The two interceptors that deal with tokens are added only when there is a token left after
    // trimming, which makes the chain four long instead of two.
    QCOMPARE(chain.size(), authorization.isEmpty() ? 2 : 4);
    qsizetype at = 0;
    if (!authorization.isEmpty()) {
      QVERIFY(dynamic_cast<AccessTokenRefreshInterceptor*>(chain[at++].get()));
      QVERIFY(dynamic_cast<SessionInvalidationInterceptor*>(chain[at++].get()));
    }
    // These two close the chain in both cases, so the index is 0 and 1 without a token, and 2 and
    // 3 with one. A dynamic_cast to the wrong type gives null, so the order is checked as well as
    // the presence.
    QVERIFY(dynamic_cast<SensitivePayloadProtectionInterceptor*>(chain[at++].get()));
    QVERIFY(dynamic_cast<NetworkLogInterceptor*>(chain[at++].get()));
    QCOMPARE(client->options().timeouts, HttpTimeoutConfig::standard());
    // The milliseconds are written out here because the comparison with standard() above would
    // pass whatever values it held.
    QCOMPARE(HttpTimeoutConfig::standard(), (HttpTimeoutConfig{15'000, 30'000, 15'000}));
    QCOMPARE(HttpTimeoutConfig::uploads(), (HttpTimeoutConfig{15'000, 60'000, 60'000}));
  }

  // Both requests are POSTs with an object body and go through the same client. The path alone
  // decides that the login body is sealed and the other one is sent readable.
  void sealsProtectedRequestBodies() {
    Backend fixture;
    fixture.backend.script("POST", kLogin, ScriptedResponse::envelope(QJsonObject{{QStringLiteral("token"), 1}}));
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/verification-codes"),
                           ScriptedResponse::envelope(QJsonObject{}));
    auto client = fixture.factory().create();

    runTask(client->post(kLogin, loginBody()));
    const RecordedRequest sealed = fixture.backend.requestsTo(kLogin).constFirst();
    QVERIFY(sealed.sealed);
    // QJsonObject returns its keys sorted, so the list is alphabetical and says nothing about the
    // order on the wire. It does rule out any extra readable field next to the four.
    QCOMPARE(sealed.json().toObject().keys(), (QStringList{QStringLiteral("enc"), QStringLiteral("iv"),
                                                           QStringLiteral("kid"), QStringLiteral("payload")}));
    QCOMPARE(sealed.json().toObject().value(QStringLiteral("kid")).toString(), fixture.backend.protection().keyId);
    QVERIFY(sealed.protectionError.isEmpty());
    // Compares text and not parsed objects, so the order of the keys and the form of the values
    // inside the envelope are checked too.
    QCOMPARE(sealed.openedText, toJsonText(loginBody()));
    QVERIFY(!sealed.body.contains("alice"));

    // The value 1.0 and the unsorted keys are deliberate test input. A detour through QJsonObject
    // would sort the keys and write the number as 1, and the comparison below would notice both.
    const JsonObject plain{{QStringLiteral("identifier"), QStringLiteral("alice")}, {QStringLiteral("channel"), 1.0}};
    runTask(client->post(QStringLiteral("/api/v1/auth/verification-codes"), plain));
    const RecordedRequest clear = fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/verification-codes")).first();
    QVERIFY(!clear.sealed);
    QCOMPARE(clear.body, QByteArray(R"({"identifier":"alice","channel":1.0})"));
  }

  // A missing key must not disable the whole client. The protected login stops before anything is
  // sent, while the health request on the same client still succeeds.
  void unconfiguredProtectionStopsOnlyProtectedRequests() {
    Backend fixture(false);
    // A success is scripted for the login as well, so a request that slipped out unsealed would
    // succeed and make expectFailure() throw.
    fixture.backend.script("POST", kLogin, ScriptedResponse::envelope(QJsonObject{}));
    fixture.backend.script("GET", QStringLiteral("/api/v1/health"), ScriptedResponse::envelope(QJsonObject{}));
    auto client = fixture.factory().create();

    const HttpTransportError error = expectFailure(client->post(kLogin, loginBody()));
    QCOMPARE(error.kind(), HttpErrorKind::Unknown);
    QCOMPARE(error.message(), QStringLiteral("Protection config is not configured."));
    QCOMPARE(causeMessage(error), QStringLiteral("Protection config is not configured."));
    QVERIFY(fixture.backend.requestsTo(kLogin).isEmpty());
    // The technical reason stays in the transport error and its cause, and the mapped message is
    // the general text.
    QCOMPARE(ApiErrorMapper::map(error).message(), QStringLiteral("请求失败，请稍后重试。"));

    QCOMPARE(runTask(client->get(QStringLiteral("/api/v1/health"))).statusCode, 200);
  }

  // Undefined stands for a request without any body. A protected path refuses that too and does
  // not seal an empty value in its place.
  void protectedBodyMustBeAnObject_data() {
    QTest::addColumn<QJsonValue>("body");
    QTest::newRow("no body") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("a list") << QJsonValue(QJsonArray{1});
  }

  void protectedBodyMustBeAnObject() {
    QFETCH(QJsonValue, body);
    Backend fixture;
    auto client = fixture.factory().create(QStringLiteral("t"));
    const HttpTransportError error =
        expectFailure(client->patch(QStringLiteral("/api/v1/users/me/password"), JsonValue::fromQJsonValue(body)));
    // The outer message names the step that failed, and the cause gives the reason. In the
    // unconfigured case above the two texts are the same.
    QCOMPARE(error.message(), QStringLiteral("Failed to encrypt protection request body."));
    QCOMPARE(causeMessage(error), QStringLiteral("Protection payload must be a JSON object."));
    // The refusal happens on the client, so the backend has not recorded a single request.
    QVERIFY(fixture.backend.requests().isEmpty());
  }

  // Opening depends on the method and the path together. A POST to the pairing path has its sealed
  // "data" replaced by the readable object, while the rest of the envelope, such as "code", stays
  // as it was.
  void opensProtectedAnswers() {
    Backend fixture;
    const QJsonObject data{{QStringLiteral("pairing_code"), QStringLiteral("K7Q2")}};
    fixture.backend.script("POST", kPairing, ScriptedResponse::envelope(data).withSealedData());
    auto client = fixture.factory().create(QStringLiteral("t"));
    const HttpResponse opened = runTask(client->post(kPairing, JsonObject{}));
    QCOMPARE(opened.jsonObject().value(QStringLiteral("data")).toObject(), data);
    QCOMPARE(opened.jsonObject().value(QStringLiteral("code")).toInt(), 0);
    // The raw body follows the opened answer.
    QCOMPARE(QJsonDocument::fromJson(opened.rawBody).object(), opened.jsonObject());

    // A plain "data" is accepted unchanged; a GET of the same path is never opened.
    fixture.backend.script("POST", kPairing, ScriptedResponse::envelope(data));
    QCOMPARE(runTask(client->post(kPairing, JsonObject{})).jsonObject().value(QStringLiteral("data")).toObject(), data);
    fixture.backend.script("GET", kPairing, ScriptedResponse::envelope(data).withSealedData());
    const QJsonObject stillSealed =
        runTask(client->get(kPairing)).jsonObject().value(QStringLiteral("data")).toObject();
    // The presence of "payload" shows that the GET answer reached the caller still in its sealed
    // form.
    QVERIFY(stillSealed.contains(QStringLiteral("payload")));
  }

  void answerThatDoesNotOpenFails() {
    Backend fixture;
    fixture.backend.script(
        "POST", kPairing,
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("a"), 1}}, 0, QStringLiteral("ok")).withSealedData());
    auto client = fixture.factory().create(QStringLiteral("t"));
    // The client already took its key from the settings that the Backend constructor installed, so
    // changing only the backend's key makes the two sides disagree.
    fixture.backend.setProtection(FakeBackend::generateTestProtection());  // sealed under another key

    const HttpTransportError error = expectFailure(client->post(kPairing, JsonObject{}));
    QCOMPARE(error.kind(), HttpErrorKind::Unknown);
    QCOMPARE(error.message(), QStringLiteral("Failed to decrypt protection response data."));
    QCOMPARE(causeMessage(error), QStringLiteral("Failed to decrypt protection envelope."));
    // Checked before mapping, since the mapper can take a message and a code only from an attached
    // response.
    QVERIFY(error.response());
    // The error carries the answer, so the mapped error takes the envelope's message and code.
    const ApiException mapped = ApiErrorMapper::map(error);
    QCOMPARE(mapped.message(), QStringLiteral("ok"));
    // The code is "0", the same value as in a successful answer, so callers must go by the
    // exception and not by the code to know that the request failed.
    QCOMPARE(mapped.code(), std::optional<QString>(QStringLiteral("0")));
  }

  // With a token the session interceptor is in the chain and raises the event while the request
  // runs. Without one that interceptor is absent, and the event comes only when the error is
  // mapped. A missing or empty message is replaced by a fixed text that depends on the reason.
  void sessionEndRaisesOneEvent_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("message");
    QTest::newRow("expired") << QByteArray(R"({"code":1402,"message":"登录失效"})") << QStringLiteral("t-1")
                             << int(SessionInvalidationReason::Expired) << QStringLiteral("登录失效");
    QTest::newRow("expired, no message") << QByteArray(R"({"code":"1402"})") << QStringLiteral("t-1")
                                         << int(SessionInvalidationReason::Expired)
                                         << QStringLiteral("登录已过期，请重新登录");
    QTest::newRow("replaced, empty message")
        << QByteArray(R"({"code":1403,"message":""})") << QStringLiteral("t-1")
        << int(SessionInvalidationReason::Replaced) << QStringLiteral("同类设备已登录，请重新登录");
    QTest::newRow("no token: raised by the mapper") << QByteArray(R"({"code":1402,"message":"m"})") << QString()
                                                    << int(SessionInvalidationReason::Expired) << QStringLiteral("m");
  }

  void sessionEndRaisesOneEvent() {
    QFETCH(QByteArray, body);
    QFETCH(QString, token);
    QFETCH(int, reason);
    QFETCH(QString, message);
    Backend fixture;
    ScriptedResponse answer = ScriptedResponse::json(QJsonDocument::fromJson(body).object(), 401);
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), answer);
    auto client = fixture.factory().create(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
    // Created before the request because, with a token, the event is raised before expectFailure()
    // returns.
    SessionEvents events;

    const HttpTransportError error = expectFailure(client->get(QStringLiteral("/api/v1/auth/me")));
    QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
    // The count is taken on both sides of the mapping. With a token it is 1 and stays 1, so the
    // mapper does not repeat the event. Without a token it goes from 0 to 1.
    QCOMPARE(events.events.size(), token.isEmpty() ? 0 : 1);
    const ApiException mapped = ApiErrorMapper::map(error);
    QCOMPARE(events.events.size(), 1);
    QCOMPARE(int(events.events[0].reason), reason);
    QCOMPARE(events.events[0].message, message);
    QCOMPARE(events.events[0].token, token.isEmpty() ? std::nullopt : std::optional<QString>(token));
    QCOMPARE(mapped.statusCode(), std::optional<int>(401));
  }

  // Only the last value of a repeated header counts. If that one is blank there is no renewal, and
  // the earlier "new-1" is not used instead. An error answer does not renew the token even when it
  // carries a usable value.
  void renewsTheTokenFromSuccessfulAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QString>("renewed");  // empty: no renewal
    QTest::newRow("two values: the last") << 200 << QByteArrayList{"new-1", "new-2"} << QStringLiteral("new-2");
    QTest::newRow("trimmed") << 200 << QByteArrayList{"  new-3 "} << QStringLiteral("new-3");
    QTest::newRow("blank") << 200 << QByteArrayList{" "} << QString();
    QTest::newRow("blank last value") << 200 << QByteArrayList{"new-1", ""} << QString();
    QTest::newRow("error answer") << 500 << QByteArrayList{"new-4"} << QString();
  }

  void renewsTheTokenFromSuccessfulAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArrayList, headers);
    QFETCH(QString, renewed);
    Backend fixture;
    ScriptedResponse answer = ScriptedResponse::envelope(QJsonObject{}, 0, QStringLiteral("ok"), status);
    // The call changes the answer in place, and repeating it adds a further value under the same
    // name, which is what the rows with two values need.
    for (const QByteArray& value : headers) answer.withHeader("X-Access-Token", value);
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), answer);
    auto client = fixture.factory().create(QStringLiteral("old"));
    Renewals renewals;
    // One table holds both 200 and 500 rows, so a possible failure is absorbed here and only the
    // renewals are judged.
    runTask(failureOf(client->get(QStringLiteral("/api/v1/auth/me"))));
    QCOMPARE(renewals.events.size(), renewed.isEmpty() ? 0 : 1);
    if (!renewed.isEmpty()) {
      QCOMPARE(renewals.events[0].previousToken, QStringLiteral("old"));
      QCOMPARE(renewals.events[0].accessToken, renewed);
    }
  }

  void serverThatNeverAnswersTimesOut_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QJsonValue>("body");
    QTest::newRow("GET") << QByteArray("GET") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("POST without body") << QByteArray("POST") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("POST with body") << QByteArray("POST") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}});
  }

  void serverThatNeverAnswersTimesOut() {
    QFETCH(QByteArray, method);
    QFETCH(QJsonValue, body);
    // Declared first and so destroyed last: the manual clock stays in place for as long as the
    // backend and the client exist.
    ScopedManualClock time;
    Backend fixture;
    // Ten minutes is far beyond the 60 seconds the loop below can advance, so the scripted answer
    // cannot arrive before the timeout.
    fixture.backend.script(method, QStringLiteral("/slow"),
                           ScriptedResponse::envelope(QJsonObject{}).withDelay(600'000));
    auto client = fixture.factory().create();
    // A QCoro task starts running when it is created, so the request is already under way while
    // the test waits for the backend to see it.
    auto pending =
        failureOf(client->send(client->newRequest(method, QStringLiteral("/slow"), JsonValue::fromQJsonValue(body))));
    // The clock must stand still until the request has arrived. Advancing it sooner could use up
    // the time allowed for connecting and end in a different kind of timeout.
    QVERIFY(waitUntil([&] { return !fixture.backend.requests().isEmpty(); }));
    QTest::qWait(50);  // lets the client see that its request went out
    // Moves the clock one second per pass and gives the event loop 5 ms to act on it. A limit of
    // 30 seconds is thus reached after about 30 passes, or some 150 ms of real waiting, and 60
    // passes bound the loop if no timeout comes.
    for (int second = 0; second < 60 && !pending.isReady(); ++second) {
      time.clock.advance(1000);
      QTest::qWait(5);
    }
    const auto error = runTask(std::move(pending));
    QVERIFY(error);
    QCOMPARE(error->kind(), HttpErrorKind::ReceiveTimeout);
    // Guards against a timeout that comes too early, for instance one driven by a 15-second limit.
    QVERIFY(time.clock.monotonicMs() >= 30'000);
    const ApiException mapped = ApiErrorMapper::map(*error);
    QCOMPARE(mapped.message(), QStringLiteral("网络连接超时，请稍后重试。"));
    QCOMPARE(mapped.statusCode(), std::nullopt);
  }

  // Listening without a port number lets the system choose a free one. Closing the socket again
  // leaves a port on which nothing answers, so the connection is refused and does not run into a
  // timeout.
  void closedPortIsAConnectionFailure() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    ScopedApiDeployment deployment;
    auto client = HttpClientFactory(ApiConfig::resolve(QStringLiteral("http://127.0.0.1:%1").arg(port))).create();
    const HttpTransportError error = expectFailure(client->get(QStringLiteral("/api/v1/auth/me")));
    QCOMPARE(error.kind(), HttpErrorKind::ConnectionError);
    QCOMPARE(ApiErrorMapper::map(error).message(), QStringLiteral("网络连接失败，请检查服务地址或网络状态。"));
    try {
      // Runs the same failure through the wrapper that repositories of calls can await directly:
      // it throws the mapped exception and keeps the transport error as its cause.
      runTask(ApiErrorMapper::mapFailures(client->get(QStringLiteral("/api/v1/auth/me"))));
      QFAIL("expected a failure");
    } catch (const ApiException& mapped) {
      QCOMPARE(mapped.message(), QStringLiteral("网络连接失败，请检查服务地址或网络状态。"));
      QCOMPARE(mapped.cause()->kind(), HttpErrorKind::ConnectionError);
    }
  }

  // The body is not JSON, so it is kept as a JSON string. It has no fields to read, and the mapper
  // falls back to the general text while still reporting status 502.
  void badStatusCarriesTheAnswer() {
    Backend fixture;
    ScriptedResponse answer;
    answer.status = 502;
    answer.body = "upstream down";
    fixture.backend.script("GET", QStringLiteral("/x"), answer);
    auto client = fixture.factory().create();
    const HttpTransportError error = expectFailure(client->get(QStringLiteral("/x")));
    QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
    QCOMPARE(error.response()->statusCode, 502);
    QCOMPARE(error.response()->body, QJsonValue(QStringLiteral("upstream down")));
    const ApiException mapped = ApiErrorMapper::map(error);
    QCOMPARE(mapped.message(), QStringLiteral("服务器返回了异常响应。"));
    QCOMPARE(mapped.statusCode(), std::optional<int>(502));
  }

  void cancelledRequestsEndAsCancelled() {
    Backend fixture;
    fixture.backend.script("GET", QStringLiteral("/slow"),
                           ScriptedResponse::envelope(QJsonObject{}).withDelay(600'000));
    auto client = fixture.factory().create();

    HttpRequest request = client->newRequest("GET", QStringLiteral("/slow"));
    HttpCancelToken token;
    // The request gets a copy of the token, yet cancelling the local one below takes effect, so
    // copies share one state.
    request.cancelToken = token;
    auto cancelled = failureOf(client->send(request));
    // Waits until the backend has the request, so that the cancellation hits one in flight and not
    // one that was never sent.
    QVERIFY(waitUntil([&] { return fixture.backend.requests().size() == 1; }));
    token.cancel();
    const auto byToken = runTask(std::move(cancelled));
    QVERIFY(byToken);
    QCOMPARE(byToken->kind(), HttpErrorKind::Cancelled);
    QCOMPARE(ApiErrorMapper::map(*byToken).message(), QStringLiteral("请求已取消。"));

    // A client destroyed with a request in flight ends it as cancelled, after its destructor returned.
    auto orphaned = failureOf(client->get(QStringLiteral("/slow")));
    // The count includes the request cancelled above, which makes the second arrival the one to
    // wait for.
    QVERIFY(waitUntil([&] { return fixture.backend.requests().size() == 2; }));
    client.reset();
    // The waiting coroutine must not resume inside the client's destructor, where it could touch a
    // half-destroyed object. It ends in a later turn of the event loop, which runTask() provides.
    QVERIFY(!orphaned.isReady());
    const auto byDestruction = runTask(std::move(orphaned));
    QVERIFY(byDestruction);
    QCOMPARE(byDestruction->kind(), HttpErrorKind::Cancelled);
  }

  // The "{}" in the scripted path stands in for one path segment. The encoded value has to stay a
  // single segment to match it.
  void buildsPathsAndQueries() {
    Backend fixture;
    fixture.backend.script("GET", QStringLiteral("/api/v1/items/{}"), ScriptedResponse::envelope(QJsonObject{}));
    auto client = fixture.factory().create();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cursor"), QStringLiteral("a+b&c=d 中"));
    // Unencoded, the slash in "x/y?z" would start a new segment and the question mark would start
    // the query. Encoding gives "x%2Fy%3Fz".
    runTask(client->get(QStringLiteral("/api/v1/items/") + encodePathSegment(QStringLiteral("x/y?z")), query));
    const RecordedRequest request = fixture.backend.requests().constLast();
    QCOMPARE(request.path, QStringLiteral("/api/v1/items/x%2Fy%3Fz"));
    // The value contains "+", "&" and "=", which have a meaning of their own in a query. Getting
    // it back whole shows that it was neither split nor had its plus sign turned into a blank.
    QCOMPARE(request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded), QStringLiteral("a+b&c=d 中"));
  }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_http_client.moc"
