/*
 * Runs the auth repository against a local scripted HTTP backend and checks both directions of the
 * traffic. A test scripts an answer for a method and path, builds a repository on the fixture's
 * address, runs a call to its end, and then inspects the recorded request or the exception.
 * Failures come in three kinds: refusals and transport errors become ApiException, a success
 * without its user becomes a StateError, and an answer that is not JSON a TypeError. The
 * preference store is reached through a global instance, which the fixture installs before the
 * calls and takes away afterwards.
 */
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>
#include "core/errors/state_error.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/network/session_expiration_notifier.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "features/auth/data/auth_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

QJsonObject user() {
  return {{QStringLiteral("id"), QStringLiteral("u1")},
          {QStringLiteral("display_name"), QStringLiteral("小满")},
          {QStringLiteral("email"), QStringLiteral("m@tovan.test")},
          {QStringLiteral("presence"), QStringLiteral("online")},
          {QStringLiteral("onboarding_required"), false},
          {QStringLiteral("created_at"), QStringLiteral("2024-05-01T08:00:00Z")}};
}

QJsonObject session() { return {{QStringLiteral("token"), QStringLiteral("t-1")}, {QStringLiteral("user"), user()}}; }

// A started backend, a key-value store for the device identity, and deployment settings whose protection
// key is the backend's.
struct Fixture {
  Fixture() {
    // The store has to be in place before a login is sent, because the login body carries the
    // device identity kept there.
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    ApiDeployment settings = testDeployment();
    // The client seals bodies and the backend opens them, so both sides need the same protection
    // key.
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
  }
  // The destructor body runs before the members are destroyed, so the global instance is cleared
  // while the temporary directory of its database still exists.
  ~Fixture() { PreferenceStore::setInstance(nullptr); }

  // Without arguments this gives a repository with no session token that talks to the fake
  // backend. A token makes the client a signed-in one; another base URL lets a test point it at an
  // address where nothing answers.
  std::shared_ptr<AuthRepository> repository(std::optional<QString> token = std::nullopt,
                                             std::optional<QString> baseUrl = std::nullopt) const {
    return AuthRepository::create(
        HttpClientFactory(ApiConfig::resolve(baseUrl.value_or(backend.baseUrl()))).create(token));
  }

  QTemporaryDir dir;
  FakeBackend backend;
  // Optional because its settings need the backend's key and are complete only in the constructor
  // body. As the last member it is destroyed first, before the backend.
  std::optional<ScopedApiDeployment> deployment;
};

// Runs the task to its end and returns a copy of the ApiException it threw, or nothing when it
// succeeded. Other exception types pass through and fail the calling test, so a StateError or
// TypeError cannot be mistaken for a refusal.
template <typename T>
std::optional<ApiException> apiFailureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace

class AuthRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every operation: its method and path, whether its body travels sealed, and what the body holds.
  void everyOperationSpeaksItsEndpoint() {
    Fixture fixture;
    FakeBackend& backend = fixture.backend;
    // The envelope is built with its default code, which counts as success; only the data differs
    // between the answers.
    const auto ok = [](const QJsonValue& data) { return ScriptedResponse::envelope(data); };
    backend.script("GET", QStringLiteral("/api/v1/auth/me"), ok(user()));
    backend.script("POST", QStringLiteral("/api/v1/auth/code-login"), ok(session()));
    backend.script("POST", QStringLiteral("/api/v1/auth/login"), ok(session()));
    backend.script("POST", QStringLiteral("/api/v1/auth/verification-codes"), ok(QJsonValue::Null));
    backend.script("POST", QStringLiteral("/api/v1/auth/logout"), ok(QJsonValue::Null));
    backend.script("PATCH", QStringLiteral("/api/v1/users/me/profile"), ok(user()));
    backend.script("PATCH", QStringLiteral("/api/v1/users/me/password"), ok(QJsonValue::Null));
    backend.script("GET", QStringLiteral("/api/v1/account/credentials"), ok(QJsonValue::Null));
    backend.script("POST", QStringLiteral("/api/v1/account/credentials/verification-codes"), ok(QJsonValue::Null));
    // The {} stands for one path segment: the bindCredential call below requests
    // .../credentials/email and is answered by this script.
    backend.script("PUT", QStringLiteral("/api/v1/account/credentials/{}"), ok(user()));
    backend.script("POST", QStringLiteral("/api/v1/account/cancellation/verification-codes"),
                   ok(QJsonObject{{QStringLiteral("credential_type"), QStringLiteral("email")},
                                  {QStringLiteral("expires_at"), QStringLiteral("2024-05-01T08:10:00Z")},
                                  {QStringLiteral("resend_after_seconds"), 60}}));
    backend.script("POST", QStringLiteral("/api/v1/account/cancellation"),
                   ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")},
                                  {QStringLiteral("requested_at"), QStringLiteral("2024-05-01T08:00:00Z")},
                                  {QStringLiteral("finalize_at"), QStringLiteral("2024-05-31T08:00:00Z")}}));

    const auto repository = fixture.repository(QStringLiteral("session-token"));
    QCOMPARE(runTask(repository->getCurrentUser()).displayName, QStringLiteral("小满"));
    // The invitation code is blank here and must be left out of the body: the keys expected for
    // code-login have no invitation_code.
    QCOMPARE(runTask(repository->loginByCode(AuthCodeChannel::sms, QStringLiteral("246810"),
                                             QStringLiteral("13800000002"), QStringLiteral("   ")))
                 .token,
             QStringLiteral("t-1"));
    QCOMPARE(runTask(repository->login(QStringLiteral("m@tovan.test"), QStringLiteral("密码 1"))).user.id,
             QStringLiteral("u1"));
    runTask(repository->sendVerificationCode(AuthCodeChannel::email, QStringLiteral("m@tovan.test")));
    runTask(repository->logout());
    runTask(repository->updateProfile(QStringLiteral("https://a.test/1.png"), QStringLiteral("满")));
    runTask(repository->changePassword(QStringLiteral("新密码")));
    // Null data is a valid answer for the credential state and reads as no state, whereas the same
    // answer to getCurrentUser is an error.
    QVERIFY(!runTask(repository->getCredentialState()));
    runTask(repository->sendCredentialVerificationCode(QStringLiteral("m@tovan.test"), QStringLiteral("email")));
    runTask(
        repository->bindCredential(QStringLiteral("1234"), QStringLiteral("m@tovan.test"), QStringLiteral("email")));
    QCOMPARE(runTask(repository->sendCancellationCode(QStringLiteral("email"))).resendAfterSeconds, 60);
    QCOMPARE(runTask(repository->submitCancellation(QStringLiteral("1234"), QStringLiteral("email"))).status,
             QStringLiteral("pending"));

    // One row for each request, in the order of the calls above, since the loop pairs rows and
    // requests by index. The path is the one really sent, with {} filled in.
    struct Expected {
      const char* method;
      const char* path;
      bool sealed;
      QStringList keys;
    };
    // Read only after the calls, when the logins have needed the identity. If no call had stored
    // one, value() would throw and the test would fail here.
    const QString device =
        PreferenceStore::instance().getString(QStringLiteral("device.installation_instance_id")).value();
    // Keys in the order the bodies list them.
    const QList<Expected> expected{
        {"GET", "/api/v1/auth/me", false, {}},
        {"POST",
         "/api/v1/auth/code-login",
         true,
         {QStringLiteral("channel"), QStringLiteral("identifier"), QStringLiteral("code"), QStringLiteral("platform"),
          QStringLiteral("device_instance_id")}},
        {"POST",
         "/api/v1/auth/login",
         true,
         {QStringLiteral("identifier"), QStringLiteral("password"), QStringLiteral("platform"),
          QStringLiteral("device_instance_id")}},
        {"POST", "/api/v1/auth/verification-codes", false, {QStringLiteral("identifier"), QStringLiteral("channel")}},
        {"POST", "/api/v1/auth/logout", false, {}},
        {"PATCH", "/api/v1/users/me/profile", false, {QStringLiteral("nickname"), QStringLiteral("avatar_url")}},
        {"PATCH", "/api/v1/users/me/password", true, {QStringLiteral("password")}},
        {"GET", "/api/v1/account/credentials", false, {}},
        {"POST",
         "/api/v1/account/credentials/verification-codes",
         true,
         {QStringLiteral("type"), QStringLiteral("identifier")}},
        {"PUT", "/api/v1/account/credentials/email", true, {QStringLiteral("identifier"), QStringLiteral("code")}},
        {"POST", "/api/v1/account/cancellation/verification-codes", true, {QStringLiteral("credential_type")}},
        {"POST", "/api/v1/account/cancellation", true, {QStringLiteral("credential_type"), QStringLiteral("code")}},
    };
    const QList<RecordedRequest> requests = backend.requests();
    // Checked before the loop, which indexes both lists with the same counter and would run past
    // the end of a shorter request list.
    QCOMPARE(requests.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      const RecordedRequest& request = requests[i];
      // Passed as the failure message, so that a failing check names the endpoint and not just a
      // line shared by twelve rows.
      const QByteArray where = expected[i].path;
      QVERIFY2(request.method == expected[i].method, where.constData());
      QCOMPARE(request.path, QString::fromLatin1(expected[i].path));
      QVERIFY2(request.sealed == expected[i].sealed, where.constData());
      QVERIFY2(request.protectionError.isEmpty(), where.constData());
      QCOMPARE(request.header("authorization"), QByteArrayLiteral("Bearer session-token"));
      // The text is the readable body of sealed and unsealed requests alike. GET requests and the
      // logout have none, and an empty text is not JSON, so it is compared as an empty key list
      // without being parsed.
      const QByteArray text = request.plainText();
      QCOMPARE(text.isEmpty() ? QStringList() : parseJsonText(text).toObject().keys(), expected[i].keys);
    }
    // Indexes follow the table: 1 is the code login, 2 the password login, 3 the verification
    // code. Sealed bodies are read from opened, the unsealed one through json().
    const QJsonObject codeLogin = requests[1].opened;
    QCOMPARE(codeLogin.value(QStringLiteral("channel")).toString(), QStringLiteral("sms"));
    QCOMPARE(codeLogin.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
    QCOMPARE(codeLogin.value(QStringLiteral("device_instance_id")).toString(), device);
    QCOMPARE(requests[2].opened.value(QStringLiteral("password")).toString(), QStringLiteral("密码 1"));
    // Both logins must send the same stored identity; a fresh one for each call would make one
    // installation look like two devices.
    QCOMPARE(requests[2].opened.value(QStringLiteral("device_instance_id")).toString(), device);
    QCOMPARE(requests[3].json().toObject().value(QStringLiteral("channel")).toString(), QStringLiteral("email"));
  }

  // Complements the blank code in the test above: " INV-7 " loses its outer spaces and is sent as
  // "INV-7".
  void invitationCodeIsTrimmedAndSentWhenPresent() {
    Fixture fixture;
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/code-login"), ScriptedResponse::envelope(session()));
    // The temporary shared pointer lives until the end of the full expression, so the repository
    // outlasts the task that runs on it.
    runTask(fixture.repository()->loginByCode(AuthCodeChannel::email, QStringLiteral("1"), QStringLiteral("a@b.c"),
                                              QStringLiteral(" INV-7 ")));
    QCOMPARE(fixture.backend.requests().constLast().opened.value(QStringLiteral("invitation_code")).toString(),
             QStringLiteral("INV-7"));
  }

  // The type is inserted into the path, so its slash has to be percent-encoded. "../phone" becomes
  // "..%2Fphone", a single segment that the {} script still matches; with a plain slash the dots
  // would step up to /api/v1/account/phone.
  void credentialTypeStaysOnePathSegment() {
    Fixture fixture;
    fixture.backend.script("PUT", QStringLiteral("/api/v1/account/credentials/{}"), ScriptedResponse::envelope(user()));
    runTask(fixture.repository()->bindCredential(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("../phone")));
    QCOMPARE(fixture.backend.requests().constLast().path, QStringLiteral("/api/v1/account/credentials/..%2Fphone"));
    QVERIFY(fixture.backend.requests().constLast().sealed);
  }

  // The body holds a numeric code while the exception reports it as text, so 2037 is expected as
  // "2037". An empty requestId column means that the exception carries none.
  void refusalsBecomeApiExceptions_data() {
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("requestId");
    QTest::newRow("server message") << QJsonObject{{QStringLiteral("code"), 2037},
                                                   {QStringLiteral("message"), QStringLiteral("x")},
                                                   {QStringLiteral("request_id"), QStringLiteral("r-9")}}
                                    << QStringLiteral("x") << QStringLiteral("2037") << QStringLiteral("r-9");
    QTest::newRow("no message") << QJsonObject{{QStringLiteral("code"), 2037}}
                                << QStringLiteral("请求失败，请稍后重试。") << QStringLiteral("2037") << QString();
    // Only a missing message is replaced.
    QTest::newRow("blank message kept") << QJsonObject{{QStringLiteral("code"), 5},
                                                       {QStringLiteral("message"), QString()}}
                                        << QString() << QStringLiteral("5") << QString();
  }

  // These answers are refused because of the code inside the envelope and not by the HTTP status,
  // which is why the exception has no status code. The 401 answer in the transport test does set
  // one.
  void refusalsBecomeApiExceptions() {
    QFETCH(QJsonObject, body);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, requestId);
    Fixture fixture;
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/login"), ScriptedResponse::json(body));
    const auto failure = apiFailureOf(fixture.repository()->login(QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(failure);
    QCOMPARE(failure->message(), message);
    QCOMPARE(failure->code(), std::optional<QString>(code));
    QCOMPARE(failure->statusCode(), std::nullopt);
    // A missing id is turned into an empty string so that it can be compared with the empty
    // column.
    QCOMPARE(failure->requestId().value_or(QString()), requestId);
  }

  // The code says success, but the caller needs the data to know when a code may be sent again.
  // The envelope's own code and message are therefore thrown as an ApiException, here "0" and
  // "ok".
  void cancellationCodeWithoutDataIsARefusal() {
    Fixture fixture;
    fixture.backend.script("POST", QStringLiteral("/api/v1/account/cancellation/verification-codes"),
                           ScriptedResponse::envelope(QJsonValue::Null, 0, QStringLiteral("ok")));
    const auto failure = apiFailureOf(fixture.repository()->sendCancellationCode(QStringLiteral("email")));
    QVERIFY(failure);
    QCOMPARE(failure->code(), std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(failure->message(), QStringLiteral("ok"));
  }

  // Unlike the cancellation code, a missing user counts as a broken contract, so the error is a
  // StateError that names the envelope and its field.
  void successWithoutUserIsAStateError() {
    Fixture fixture;
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse::envelope(QJsonValue::Null));
    try {
      runTask(fixture.repository()->getCurrentUser());
      QFAIL("no failure");
    } catch (const StateError& failure) {
      QCOMPARE(failure.message(), QStringLiteral("UserEnvelope.data is required when code is 0."));
    }
  }

  // A transport failure is mapped (and reports the ended session once); a malformed answer is not.
  void transportFailuresAreMappedMalformedAnswersAreNot() {
    Fixture fixture;
    QList<SessionExpiredEvent> events;
    // Receiver of the connection. It is declared after the list and so destroyed before it, which
    // disconnects the lambda before its captured reference dangles.
    QObject context;
    QObject::connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, &context,
                     [&events](const SessionExpiredEvent& event) { events.append(event); });
    fixture.backend.script(
        "GET", QStringLiteral("/api/v1/auth/me"),
        ScriptedResponse::json(
            QJsonObject{{QStringLiteral("code"), 1402}, {QStringLiteral("message"), QStringLiteral("登录已过期")}},
            401));
    // The exception keeps both numbers: 1402 from the body and 401 from the HTTP status. The event
    // carries the token the request was sent with, which tells a listener which session ended.
    const auto expired = apiFailureOf(fixture.repository(QStringLiteral("t-old"))->getCurrentUser());
    QVERIFY(expired);
    QCOMPARE(expired->code(), std::optional<QString>(QStringLiteral("1402")));
    QCOMPARE(expired->statusCode(), std::optional<int>(401));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].token, std::optional<QString>(QStringLiteral("t-old")));

    // Listening without a port lets the system choose a free one. Once the server is closed
    // nothing listens there, so the connection fails without needing an outside host.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const auto down = apiFailureOf(fixture.repository(std::nullopt, nowhere)->logout());
    QVERIFY(down);
    QCOMPARE(down->message(), QStringLiteral("网络连接失败，请检查服务地址或网络状态。"));

    // The request itself succeeds with status 200, so there is no transport failure to map, and
    // the TypeError from reading the HTML reaches the caller unchanged.
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/logout"), ScriptedResponse{200, "<html>ok</html>"});
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(fixture.repository()->logout()));
  }
};

QTEST_GUILESS_MAIN(AuthRepositoryTest)
#include "tst_auth_repository.moc"
