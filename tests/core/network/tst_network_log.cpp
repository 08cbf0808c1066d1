/*
 * Sends requests through real HttpClient objects to a scripted fake backend and checks the text
 * the network log prints. Fixture starts the backend and builds clients for it, while scoped
 * objects capture the console and set the log switches for one test. The captured lines are then
 * cut into blocks, one for the request and one for its outcome, and compared by entry name,
 * position or content. The tests cover the switches, the masking of secrets, the order of failure
 * output and the formatting of single values.
 */
#include <QJsonObject>
#include <QtTest>

#include "core/json/json_value.h"
#include "core/network/http_client_factory.h"
#include "core/network/session_expiration_notifier.h"
#include "fake_backend.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

DevDebugSettings logSwitches(bool http, bool parsed) {
  DevDebugSettings settings;
  settings.httpLogEnabled = http;
  settings.parsedLogEnabled = parsed;
  return settings;
}

// Awaits a request that may fail and drops its response, so a test can go on to inspect the log.
// Only HttpTransportError is swallowed; another exception still reaches the caller. The task is
// taken by value and so stays alive in this coroutine's frame across the wait.
QCoro::Task<void> settle(QCoro::Task<HttpResponse> task) {
  try {
    co_await std::move(task);
  } catch (const HttpTransportError&) {
  }
}

// Both frame lines are matched by full equality in blocks(), so they must equal the printed text
// character for character.
const QString kHeader = QStringLiteral("*****************NetworkLog****************");
const QString kFooter = QStringLiteral("*****************NetworkLog end****************");

// The printed blocks, each as its lines between the frame lines.
QList<QStringList> blocks(const QStringList& lines) {
  QList<QStringList> out;
  // A header opens a new list, and later lines go to the newest one. Lines before the first header
  // are dropped, so other console output at the start does no harm.
  for (const QString& line : lines) {
    if (line == kHeader) {
      out.append(QStringList());
    } else if (line != kFooter && !out.isEmpty()) {
      out.last().append(line);
    }
  }
  return out;
}

// The entries of a block: the lines that start one (continuation lines of indented JSON belong to the entry).
QStringList entryNames(const QStringList& block) {
  QStringList names;
  for (const QString& line : block) {
    // The name ends at the first colon followed by a space, so "响应状态码: 200" gives "响应状态码". A JSON
    // line such as "  "name": "小明"" also has that pair but is skipped for its leading space.
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon > 0 && !line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('"')) &&
        !line.startsWith(QLatin1Char('}'))) {
      names.append(line.left(colon));
    }
  }
  return names;
}

// Backend and deployment settings shared by the request tests. The deployment is declared after
// the backend, so it is destroyed first.
struct Fixture {
  Fixture() {
    // The backend is started before its protection settings and base URL are read.
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    // The deployment is an optional because it can be built only here, once the settings are
    // complete.
    deployment.emplace(settings);
  }
  // Builds a new client per call, aimed at this fixture's backend. Leaving out the token passes
  // nullopt, which the tests without a signed-in user rely on.
  std::unique_ptr<HttpClient> client(std::optional<QString> token = std::nullopt) const {
    return HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(token);
  }
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
};

}  // namespace

class NetworkLogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void printsNothingWhileSwitchedOff() {
    Fixture fixture;
    fixture.backend.script("GET", QStringLiteral("/a"), ScriptedResponse::envelope(QJsonObject{}));
    ScopedConsoleCapture console;
    // The parsed switch is on while the HTTP switch is off: parsed output must not appear on its
    // own.
    ScopedDevDebugSettings settings(logSwitches(false, true));
    // The temporary client lives until the end of the full expression, so it outlasts the request
    // that runTask drives to completion.
    runTask(fixture.client()->get(QStringLiteral("/a")));
    QVERIFY(console.lines.isEmpty());
  }

  void successPrintsRequestAndAnswer_data() {
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QStringList>("answerEntries");
    const QStringList five{QStringLiteral("日志类型"), QStringLiteral("请求方法"), QStringLiteral("请求地址"),
                           QStringLiteral("响应状态码"), QStringLiteral("原始响应")};
    QTest::newRow("http log only: five entries") << false << five;
    // The list is copied first because << appends in place and five is const.
    QTest::newRow("with parsed log: six entries") << true << (QStringList(five) << QStringLiteral("解析结果"));
  }

  void successPrintsRequestAndAnswer() {
    QFETCH(bool, parsed);
    QFETCH(QStringList, answerEntries);
    Fixture fixture;
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"),
                           ScriptedResponse::envelope(QJsonObject{{QStringLiteral("name"), QStringLiteral("小明")}}));
    ScopedConsoleCapture console;
    ScopedDevDebugSettings settings(logSwitches(true, parsed));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("2"));
    runTask(fixture.client(QStringLiteral("secret-token"))->get(QStringLiteral("/api/v1/auth/me"), query));

    const auto printed = blocks(console.lines);
    // One request gives exactly two blocks: index 0 is the request, index 1 the answer.
    QCOMPARE(printed.size(), 2);
    QCOMPARE(entryNames(printed[0]),
             (QStringList{QStringLiteral("日志类型"), QStringLiteral("请求方法"), QStringLiteral("请求地址"),
                          QStringLiteral("Query 参数"), QStringLiteral("请求头"), QStringLiteral("请求参数")}));
    // Fixed indexes work for these leading entries because each takes a single line. Later
    // entries, such as the headers, spread over several lines and are searched for instead.
    QCOMPARE(printed[0][0], QStringLiteral("日志类型: 请求开始"));
    QCOMPARE(printed[0][1], QStringLiteral("请求方法: GET"));
    QCOMPARE(printed[0][2],
             QStringLiteral("请求地址: ") + fixture.backend.baseUrl() + QStringLiteral("/api/v1/auth/me?page=2"));
    QVERIFY(printed[0].contains(QStringLiteral("  \"Authorization\": \"Bearer ******\",")));
    QCOMPARE(printed[0].constLast(), QStringLiteral("请求参数: 无"));

    QCOMPARE(entryNames(printed[1]), answerEntries);
    QCOMPARE(printed[1][0], QStringLiteral("日志类型: 请求成功"));
    QCOMPARE(printed[1][3], QStringLiteral("响应状态码: 200"));
    // Four spaces mean two levels of indentation: the name sits inside the envelope's data object.
    QVERIFY(printed[1].contains(QStringLiteral("    \"name\": \"小明\"")));
    // Searches the whole output, so the token may not turn up in the answer block either.
    QVERIFY(!console.lines.join(QLatin1Char('\n')).contains(QStringLiteral("secret-token")));
  }

  void masksTokensAndProtectedBodies() {
    Fixture fixture;
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/login"),
                           ScriptedResponse::envelope(QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-123")},
                                                                  {QStringLiteral("user"), QJsonObject{}}}));
    // This answer's data is sealed on the way to the client, unlike the login answer above, so the
    // two cover different ways of hiding a value.
    fixture.backend.script(
        "POST", QStringLiteral("/api/v1/agent-integrations/pairing-codes"),
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("pairing_code"), QStringLiteral("PC-77")}})
            .withSealedData());
    ScopedConsoleCapture console;
    ScopedDevDebugSettings settings(logSwitches(true, true));
    auto client = fixture.client();
    const JsonObject login{{QStringLiteral("identifier"), QStringLiteral("alice")},
                           {QStringLiteral("password"), QStringLiteral("pw-secret")}};
    runTask(client->post(QStringLiteral("/api/v1/auth/login"), login));
    const HttpResponse opened = runTask(client->post(QStringLiteral("/api/v1/agent-integrations/pairing-codes"),
                                                     JsonObject{{QStringLiteral("agent"), QStringLiteral("a1")}}));
    // Hiding applies to the log alone: the caller still receives the opened pairing code.
    QCOMPARE(opened.jsonObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("pairing_code")),
             QJsonValue(QStringLiteral("PC-77")));

    const QString all = console.lines.join(QLatin1Char('\n'));
    QVERIFY(!all.contains(QStringLiteral("pw-secret")));
    QVERIFY(!all.contains(QStringLiteral("tok-123")));
    // The parsed log is on here, so the opened value must stay out of the parsed result as well as
    // the raw answer.
    QVERIFY(!all.contains(QStringLiteral("PC-77")));
    QVERIFY(all.contains(QStringLiteral("请求参数: [受保护的内容，已隐藏]")));
    QVERIFY(all.contains(QStringLiteral("  \"data\": \"[受保护的内容，已隐藏]\",")));
    // In the login answer just the token's value is masked and its key stays readable, whereas
    // sealed data is replaced as a whole.
    QVERIFY(all.contains(QStringLiteral("\"token\": \"******\"")));
    // The pairing request's own body was not sealed and is printed.
    QVERIFY(all.contains(QStringLiteral("\"agent\": \"a1\"")));
  }

  // Sign-in secrets never reach the log, even in a body that is not sealed; the envelope's own code stays.
  void masksSignInSecretsInPlainBodies() {
    Fixture fixture;
    // The answer carries a token and a password too, so masking is checked in both directions.
    fixture.backend.script(
        "POST", QStringLiteral("/api/v1/auth/verification-codes"),
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-plain")},
                                               {QStringLiteral("password"), QStringLiteral("pw-echo")}}));
    ScopedConsoleCapture console;
    ScopedDevDebugSettings settings(logSwitches(true, true));
    const QJsonObject body{{QStringLiteral("identifier"), QStringLiteral("alice@tovan.test")},
                           {QStringLiteral("channel"), QStringLiteral("email")},
                           {QStringLiteral("code"), QStringLiteral("246810")},
                           {QStringLiteral("password"), QStringLiteral("pw-plain")}};
    runTask(fixture.client()->post(QStringLiteral("/api/v1/auth/verification-codes"), JsonValue::fromQJsonValue(body)));

    const QString all = console.lines.join(QLatin1Char('\n'));
    for (const QString& secret : {QStringLiteral("246810"), QStringLiteral("pw-plain"), QStringLiteral("tok-plain"),
                                  QStringLiteral("pw-echo")}) {
      // The secret is passed as the failure message, which shows which of the four values was
      // printed.
      QVERIFY2(!all.contains(secret), qPrintable(secret));
    }
    QVERIFY(all.contains(QStringLiteral("\"identifier\": \"alice@tovan.test\"")));
    // Two fields share the name "code": the verification code "246810" in the request becomes
    // asterisks, while the envelope's numeric 0 must stay readable.
    QVERIFY(all.contains(QStringLiteral("\"code\": \"******\"")));
    QVERIFY(all.contains(QStringLiteral("\"code\": 0")));
  }

  void failurePrintsAfterTheSessionEvent() {
    Fixture fixture;
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"),
                           ScriptedResponse::json(QJsonObject{{QStringLiteral("code"), 1402}}, 401));
    ScopedConsoleCapture console;
    ScopedDevDebugSettings settings(logSwitches(true, false));
    // The connection is tied to this local object, so it ends with the test. Tied to the test
    // class it would outlive the locals that the lambda captures by reference.
    QObject context;
    // Stays -1 if the event is never raised, which no real line count can equal, so the last check
    // then fails.
    qsizetype linesAtEvent = -1;
    connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, &context,
            [&] { linesAtEvent = console.lines.size(); });
    runTask(settle(fixture.client(QStringLiteral("t"))->get(QStringLiteral("/api/v1/auth/me"))));

    const auto printed = blocks(console.lines);
    QCOMPARE(printed.size(), 2);
    QCOMPARE(printed[1][0], QStringLiteral("日志类型: 请求失败"));
    QCOMPARE(printed[1][3], QStringLiteral("响应状态码: 401"));
    QCOMPARE(entryNames(printed[1]),
             (QStringList{QStringLiteral("日志类型"), QStringLiteral("请求方法"), QStringLiteral("请求地址"),
                          QStringLiteral("响应状态码"), QStringLiteral("错误信息"), QStringLiteral("原始响应")}));
    // The event was raised once the request block was printed and before the failure block.
    QCOMPARE(linesAtEvent, printed[0].size() + 2);
  }

  void failureWithoutAnswerPrintsUnknownStatus() {
    Fixture fixture;
    fixture.backend.script("GET", QStringLiteral("/gone"), ScriptedResponse::broken());
    ScopedConsoleCapture console;
    ScopedDevDebugSettings settings(logSwitches(true, false));
    runTask(settle(fixture.client()->get(QStringLiteral("/gone"))));
    const auto printed = blocks(console.lines);
    QCOMPARE(printed.size(), 2);
    // With a broken connection there is no status to show, yet the entry keeps its place at index
    // 3 instead of being left out.
    QCOMPARE(printed[1][3], QStringLiteral("响应状态码: 未知"));
    QVERIFY(printed[1][4].startsWith(QStringLiteral("错误信息: ")));
    // Requires some text after the label without fixing its wording.
    QVERIFY(printed[1][4].size() > QStringLiteral("错误信息: ").size());
    QCOMPARE(printed[1][5], QStringLiteral("原始响应: 无"));
  }

  void formatsValues() {
    // Undefined and null both print as the word for "none", the same text used for a missing body.
    QCOMPARE(formatDebugLogValue(QJsonValue(QJsonValue::Undefined)), QStringLiteral("无"));
    QCOMPARE(formatDebugLogValue(QJsonValue(QJsonValue::Null)), QStringLiteral("无"));
    // Strings are printed without quotes or escapes, so a line break inside one stays a real line
    // break.
    QCOMPARE(formatDebugLogValue(QStringLiteral("plain\ntext")), QStringLiteral("plain\ntext"));
    QCOMPARE(formatDebugLogValue(QJsonObject{}), QStringLiteral("{}"));
    // Nested values are indented by two spaces per level, but an empty object stays on one line as
    // {} even inside an array.
    QCOMPARE(formatDebugLogValue(QJsonObject{{QStringLiteral("a"), QJsonArray{1, QJsonObject{}}}}),
             QStringLiteral("{\n  \"a\": [\n    1,\n    {}\n  ]\n}"));
    QCOMPARE(formatDebugLogValue(QJsonValue(2.5)), QStringLiteral("2.5"));
  }
};

QTEST_GUILESS_MAIN(NetworkLogTest)
#include "tst_network_log.moc"
