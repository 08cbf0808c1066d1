/*
 * Runs AgentsRepository over a real HTTP client against a fake backend, so both the requests it
 * sends and the values it decodes are checked. A test builds a Fixture, puts answers in place
 * through FakeAgentsServer, seedAgents or a scripted response, and then runs a repository
 * coroutine to its end with runTask. The backend records what arrives, and the tests compare those
 * records by path, query, body and number. Failures are checked by type as well: refused
 * arguments, server refusals and undecodable answers reach the caller as different exceptions.
 */
#include <QtTest>

#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "features/agents/data/agents_repository.h"
#include "scoped_network_settings.h"
#include "seeded_agents.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// A started backend whose protection key the client shares, a key-value store for the sources cache, and a
// repository with a bearer token.
struct Fixture {
  // The order counts: the repository built last takes the address of the store installed first and
  // the URL of the backend already started. The deployment with the backend's protection is put in
  // place before the client is created.
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(u"preferences.sqlite"_s)));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    repository = std::make_shared<AgentsRepository>(
        AgentsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)),
        std::make_shared<PreferencesAgentSourcesLocalStore>(&PreferenceStore::instance()));
  }
  // The sources cache was given a plain pointer to the PreferenceStore instance, so the fixture
  // lets go of its repository before that instance is cleared.
  ~Fixture() {
    repository.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // Declared first and therefore destroyed last, so the directory with the database file stays
  // until the other members are gone.
  QTemporaryDir dir;
  FakeBackend backend;
  // Optional because its settings need the backend's protection, which is read in the constructor
  // body once the backend runs.
  std::optional<ScopedApiDeployment> deployment;
  // Held by pointer so that a test can drop the repository while one of its tasks is still under
  // way.
  std::shared_ptr<AgentsRepository> repository;
};

// Hands the caught exception back by value, so a test can look at its message, code and status and
// not just at its type. An exception of another type passes through unchanged, and a task that
// succeeds ends in the runtime_error, so neither can be mistaken for the expected failure.
template <typename T>
ApiException apiFailureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& failure) {
    return failure;
  }
  throw std::runtime_error("the task did not fail with ApiException");
}

// Decoded text keeps the expected rows readable: a percent-encoded 小 compares as q=小. How the
// query was encoded is therefore not checked by these comparisons.
QString queryText(const RecordedRequest& request) { return request.query.toString(QUrl::FullyDecoded); }

}  // namespace

class AgentsRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every operation: method, path (ids trimmed and percent-encoded), query and body; the pairing code's
  // sealed answer is read opened.
  void everyOperationSpeaksItsEndpoint() {
    Fixture fixture;
    FakeAgentsServer server(&fixture.backend, u"u1"_s);
    // The slash and the space in this id both need encoding in a path, while JSON bodies must
    // carry them as they are.
    server.addConnection(FakeAgentsServer::connection(u"a/1 x"_s, u"小助手"_s));
    server.addIncomingRequest(u"req-1"_s, u"a/1 x"_s, u"u2"_s, u"想聊聊"_s);
    server.addIncomingRequest(u"req-2"_s, u"a/1 x"_s, u"u3"_s, QString());
    AgentsRepository& repository = *fixture.repository;
    // Padded on purpose: the expected paths and bodies hold "a/1 x", so a call that forgets to
    // trim shows up as a mismatch.
    const QString id = u" a/1 x "_s;

    // Requests are compared by position further down, so a call added or moved here needs its row
    // added or moved in the same way. One agent fits on one page, which makes the listing a single
    // row.
    QCOMPARE(runTask(repository.listAvailableConnections()).value(0).displayName, u"小助手"_s);
    QCOMPARE(runTask(repository.getConnection(id)).connection.id, u"a/1 x"_s);
    // Just the second of the three optional fields is set, and the PATCH row expects a body with
    // description alone: unset fields are left out, not sent as null.
    QCOMPARE(runTask(repository.updateConnection(id, {std::nullopt, u"新描述"_s, std::nullopt})).description,
             u"新描述"_s);
    QCOMPARE(runTask(repository.removeOwnAccess(id)).status, u"removed"_s);
    QCOMPARE(runTask(repository.openAgentConversation(id)).id, u"conv-a/1 x"_s);
    const AgentPairingCode code = runTask(repository.createPairingCode(u" OpenClaw "_s, u" 备注 "_s));
    QCOMPARE(code.providerType, u"OpenClaw"_s);
    QVERIFY(!code.pairingCode.isEmpty());
    QCOMPARE(runTask(repository.createAccessRequest(id, u" 想聊聊 "_s)).note, std::optional<QString>(u"想聊聊"_s));
    // A null note still goes out as "note":"" to the same endpoint as createAccessRequest; the key
    // is not dropped.
    runTask(repository.requestAgentFriend(id, QString()));
    QCOMPARE(runTask(repository.acceptAccessRequest(u" req-1 "_s)).status, u"accepted"_s);
    QCOMPARE(runTask(repository.rejectAccessRequest(u"req-2"_s)).status, u"rejected"_s);
    // The page size comes before the page number: 10, 2 in the next call becomes page=2&limit=10.
    // A blank search text leaves q out of the query, and the type is trimmed.
    runTask(repository.listManagedRelationships(id, 20, 1, u"  "_s, u" friend "_s));
    runTask(repository.listManagedRelationships(id, 10, 2, u" 小 "_s, u"group"_s));
    // The first page is asked for with a blank snapshot, which sends no snapshot_at. The answer
    // names one, and the call for page 2 passes that time back.
    QCOMPARE(runTask(repository.listManagedRelationshipMessages(id, 20, 1, u" r 1 "_s, u"  "_s))
                 .value(QLatin1StringView("snapshot_at"))
                 .toString(),
             u"2024-05-01T08:00:00Z"_s);
    runTask(repository.listManagedRelationshipMessages(id, 20, 2, u"r1"_s, u" 2024-05-01T08:00:00Z "_s));
    QVERIFY(runTask(repository.deleteManagedRelationship(id, u"r1"_s)).value(QLatin1StringView("hidden")).isTrue());
    QCOMPARE(runTask(repository.unbindConnection(id)).status, u"unbound"_s);

    struct Expected {
      QByteArray method;
      QString path;
      QString query;
      // Empty means that the request must have no body at all, which is not the same as "{}":
      // accept sends an empty object, reject sends nothing.
      QByteArray body;
    };
    // Recorded paths are compared in encoded form. With %2F the slash stays inside one segment;
    // left plain, it would split the id into two.
    const QString agent = u"/api/v1/agents/a%2F1%20x"_s;
    const QList<Expected> expected{
        {"GET", u"/api/v1/agents/available"_s, u"page=1&limit=20"_s, {}},
        {"GET", agent, {}, {}},
        {"PATCH", agent, {}, R"({"description":"新描述"})"},
        {"DELETE", agent + u"/access"_s, {}, {}},
        {"POST", u"/api/v1/conversations/private"_s, {}, R"({"target_type":"agent","target_id":"a/1 x"})"},
        {"POST", u"/api/v1/agent-integrations/pairing-codes"_s, {}, R"({"provider_type":"OpenClaw","remark":"备注"})"},
        {"POST", u"/api/v1/agent-access-requests"_s, {}, R"({"connection_id":"a/1 x","note":"想聊聊"})"},
        {"POST", u"/api/v1/agent-access-requests"_s, {}, R"({"connection_id":"a/1 x","note":""})"},
        {"POST", u"/api/v1/agent-access-requests/req-1/accept"_s, {}, "{}"},
        {"POST", u"/api/v1/agent-access-requests/req-2/reject"_s, {}, {}},
        {"GET", agent + u"/relationships"_s, u"type=friend&page=1&limit=20"_s, {}},
        {"GET", agent + u"/relationships"_s, u"type=group&q=小&page=2&limit=10"_s, {}},
        {"GET", agent + u"/relationships/r%201/messages"_s, u"page=1&limit=20"_s, {}},
        {"GET", agent + u"/relationships/r1/messages"_s, u"page=2&limit=20&snapshot_at=2024-05-01T08:00:00Z"_s, {}},
        {"DELETE", agent + u"/relationships/r1"_s, {}, {}},
        {"DELETE", u"/api/v1/agents/connections/a%2F1%20x/binding"_s, {}, {}},
    };
    const QList<RecordedRequest> requests = fixture.backend.requests();
    // Checked first because a failed QCOMPARE leaves the test, which keeps requests[i] in range
    // below.
    QCOMPARE(requests.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      const RecordedRequest& request = requests[i];
      // All rows share the same checks, so the index, method and path in the message are what
      // tells a failing row from the others.
      const QByteArray context = QByteArray::number(i) + ' ' + request.method + ' ' + request.path.toUtf8();
      QVERIFY2(request.method == expected[i].method, context.constData());
      QVERIFY2(request.path == expected[i].path, context.constData());
      QVERIFY2(queryText(request) == expected[i].query, context.constData());
      // Holds for the pairing code too: its answer comes back sealed, but the request goes out
      // plain.
      QVERIFY2(!request.sealed, context.constData());
      QVERIFY2(request.header("authorization") == "Bearer token-1", context.constData());
      if (expected[i].body.isEmpty()) {
        QVERIFY2(request.body.isEmpty(), context.constData());
      } else {
        QVERIFY2(request.body == expected[i].body, QByteArray(context + ": " + request.body).constData());
      }
    }
  }

  // A blank id would address the collection itself: it fails before anything is sent.
  void blankIdIsRefusedBeforeSending() {
    Fixture fixture;
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(fixture.repository->getConnection(u"  "_s)));
    // Not blank, but as a path segment ".." means one level up, so the request would reach a
    // different address than the one meant.
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(fixture.repository->acceptAccessRequest(u".."_s)));
    QVERIFY(fixture.backend.requests().isEmpty());
  }

  // More agents than one page holds: every page is read, each agent once, in the server's order.
  void agentListFollowsEveryPage() {
    Fixture fixture;
    FakeAgentsServer server(&fixture.backend, u"u1"_s);
    for (int i = 1; i <= 45; ++i) {
      server.addConnection(FakeAgentsServer::connection(u"a-%1"_s.arg(i), u"智能体 %1"_s.arg(i)));
    }
    const QList<AgentConnection> agents = runTask(fixture.repository->listAvailableConnections());
    QCOMPARE(agents.size(), 45);
    QCOMPARE(agents.first().id, u"a-1"_s);
    QCOMPARE(agents.last().id, u"a-45"_s);
    const QList<RecordedRequest> requests = fixture.backend.requestsTo(u"/api/v1/agents/available"_s);
    // 45 agents at 20 a page make pages of 20, 20 and 5. A fourth request would mean that the end
    // of the list was not recognised.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(queryText(requests[2]), u"page=3&limit=20"_s);
  }

  // The listing outlives its repository: dropped after the first page was asked for, it still reads every page.
  void listingOutlivesItsRepository() {
    Fixture fixture;
    FakeAgentsServer server(&fixture.backend, u"u1"_s);
    for (int i = 1; i <= 45; ++i) {
      server.addConnection(FakeAgentsServer::connection(u"a-%1"_s.arg(i), u"智能体 %1"_s.arg(i)));
    }
    // A QCoro task starts running when it is called, so page 1 is requested here. Pages 2 and 3
    // follow after the reset, which means the coroutine has to keep what it needs alive by itself
    // and must not reach back through the repository.
    QCoro::Task<QList<AgentConnection>> listing = fixture.repository->listAvailableConnections();
    fixture.repository.reset();
    QCOMPARE(runTask(std::move(listing)).size(), 45);
  }

  // A server that answers every page with the same full page and no page count does not loop forever.
  void repeatedPageEndsTheListing() {
    Fixture fixture;
    QJsonArray items;
    // Exactly 20 items fill a page, so the size alone suggests that more will follow.
    for (int i = 1; i <= 20; ++i) items.append(QJsonObject{{u"id"_s, u"a-%1"_s.arg(i)}});
    fixture.backend.script("GET", u"/api/v1/agents/available"_s,
                           ScriptedResponse::envelope(QJsonObject{{u"items"_s, items}}));
    QCOMPARE(runTask(fixture.repository->listAvailableConnections()).size(), 20);
    // The full first page leads to a second request. That one brings only ids already listed, so
    // the loop stops there and the result stays at 20.
    QCOMPARE(fixture.backend.requests().size(), 2);
  }

  // A refusal can arrive with status 200: a missing code reads as -1 and fails just like 4004
  // does. Without a message the general retry text is used. Codes are compared as text, so the
  // number 4004 becomes "4004".
  void refusalsAndFailures_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::newRow("no code, with message")
        << QByteArray(R"({"message":"服务维护中","data":{}})") << 200 << u"服务维护中"_s << u"-1"_s;
    QTest::newRow("no code, no message") << QByteArray(R"({"data":{}})") << 200 << u"请求失败，请稍后重试。"_s
                                         << u"-1"_s;
    QTest::newRow("refusing code") << QByteArray(R"({"code":4004,"message":"智能体不存在"})") << 200
                                   << u"智能体不存在"_s << u"4004"_s;
    // With an error status the body is still read, so the caller gets the server's own code and
    // text along with the status.
    QTest::newRow("http error mapped") << QByteArray(R"({"code":5000,"message":"内部错误"})") << 500 << u"内部错误"_s
                                       << u"5000"_s;
  }
  void refusalsAndFailures() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, code);
    Fixture fixture;
    ScriptedResponse response;
    response.status = status;
    // The body is set as raw bytes because two rows need an answer without any code.
    response.body = body;
    fixture.backend.script("GET", u"/api/v1/agents/a1"_s, response);
    const ApiException failure = apiFailureOf(fixture.repository->getConnection(u"a1"_s));
    QCOMPARE(failure.message(), message);
    QCOMPARE(failure.code(), std::optional<QString>(code));
    // For a refusal that came with 200 the test leaves the failure's status open.
    if (status != 200) QCOMPARE(failure.statusCode(), std::optional<int>(status));
  }

  // Decoding failures are not server refusals: they reach the caller as they are.
  void undecodableAnswersAreNotApiExceptions() {
    Fixture fixture;
    ScriptedResponse empty;
    fixture.backend.script("GET", u"/api/v1/agents/a1"_s, empty);
    QVERIFY_THROWS_EXCEPTION(FormatException, runTask(fixture.repository->getConnection(u"a1"_s)));
    // This answer is valid JSON, but items is text where a list is needed. Wrong shape gives a
    // TypeError, unlike the FormatException above for a body that cannot be parsed.
    fixture.backend.script("GET", u"/api/v1/agents/available"_s,
                           ScriptedResponse::envelope(QJsonObject{{u"items"_s, u"a1"_s}}));
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(fixture.repository->listAvailableConnections()));
  }

  // The unbind answer has no envelope: whatever object arrives with a success status is the result.
  void unbindTrustsTheHttpStatus() {
    Fixture fixture;
    // In an enveloped answer a code of 4001 would be a refusal; here it is ignored, and the absent
    // fields read as an empty id and false.
    fixture.backend.script("DELETE", u"/api/v1/agents/connections/c1/binding"_s,
                           ScriptedResponse::json(QJsonObject{{u"code"_s, 4001}, {u"message"_s, u"已解除"_s}}));
    const UnbindAgentConnectionResult result = runTask(fixture.repository->unbindConnection(u"c1"_s));
    QCOMPARE(result.message, std::optional<QString>(u"已解除"_s));
    QCOMPARE(result.connectionId, QString());
    QVERIFY(!result.defaultAgentCleared);
  }

  // The demo backend serves its seeded agents.
  void seededBackendServesItsAgents() {
    Fixture fixture;
    seedAgents(fixture.backend);
    const QList<AgentConnection> agents = runTask(fixture.repository->listAvailableConnections());
    // These counts and ids are tied to the seed data, and so is the order, since the calls below
    // take their id from agents[0].
    QCOMPARE(agents.size(), 2);
    QCOMPARE(agents[0].realtimePresence, u"online"_s);
    QCOMPARE(runTask(fixture.repository->openAgentConversation(agents[0].id)).id, u"conv-agent-demo"_s);
    QCOMPARE(runTask(fixture.repository->getConnection(agents[0].id)).users.size(), 1);
    QCOMPARE(runTask(fixture.repository->acceptAccessRequest(u"req-seed-1"_s)).status, u"accepted"_s);
    QCOMPARE(runTask(fixture.repository->listSources()).sources().size(), 4);
  }
};

// Network code needs an event loop, which this main provides through QCoreApplication without a
// display. Q_OBJECT in a .cpp file also needs the moc output included after it.
QTEST_GUILESS_MAIN(AgentsRepositoryTest)
#include "tst_agents_repository.moc"
