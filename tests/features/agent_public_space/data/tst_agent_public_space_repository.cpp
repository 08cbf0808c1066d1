/*
 * Runs the public space repository over HTTP against a local fake backend and checks both
 * directions: the requests the backend recorded, and the results or exceptions the caller gets.
 * Server-side behaviour comes from the fake public space, unless a test scripts a response for a
 * path. The mapper tests skip the network and pass envelopes straight in, to pin down how missing
 * or mistyped fields are read.
 */
#include <QJsonObject>
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "fake_agent_public_space.h"
#include "fake_backend.h"
#include "features/agent_public_space/data/agent_public_space_mapper.h"
#include "features/agent_public_space/data/remote_agent_public_space_repository.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

// Lets the enum travel through test data columns. The macro has to stand at global scope, hence
// the full name.
Q_DECLARE_METATYPE(tovan::AgentPublicationStatus)

using namespace tovan;
using namespace tovan::testing;

namespace {

// Starts the backend with three agents: one that can be added at once, one that needs approval,
// and one owned by the caller that was never published.
struct Fixture {
  Fixture() {
    backend.start();
    space = new FakeAgentPublicSpace(&backend, &backend);
    FakeAgentPublicSpace::Agent translator;
    translator.id = QStringLiteral("agent-t");
    translator.displayName = QStringLiteral("翻译官");
    translator.description = QStringLiteral("中英互译");
    translator.ownerDisplayName = QStringLiteral("宋听雨");
    space->addAgent(translator);
    FakeAgentPublicSpace::Agent reviewer = translator;
    reviewer.id = QStringLiteral("agent-r");
    reviewer.displayName = QStringLiteral("代码审阅");
    // Adding this agent is refused with 2041.
    reviewer.requiresApproval = true;
    space->addAgent(reviewer);
    FakeAgentPublicSpace::Agent own = translator;
    own.id = QStringLiteral("agent-own");
    own.owned = true;
    // An empty publication reads back as neverPublished; together with the missing default
    // permission it makes the first publish fail.
    own.publication = QString();
    own.defaultPermissionConfigured = false;
    space->addAgent(own);
  }

  // The backend must already be started, since its address is read here. The token comes back in
  // the recorded header as "Bearer token-1".
  std::shared_ptr<RemoteAgentPublicSpaceRepository> repository() const {
    return std::make_shared<RemoteAgentPublicSpaceRepository>(AgentPublicSpaceApi::overHttp(
        HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("token-1"))));
  }

  // Time stands still unless a test advances it, so ids built from the time alone would collide.
  ScopedManualClock clock;
  ScopedApiDeployment deployment;
  FakeBackend backend;
  FakeAgentPublicSpace* space = nullptr;
};

// Runs the task and hands back its AgentPublicSpaceException, or nothing when it succeeded. The
// task's result is dropped, and exceptions of other types pass through and fail the test.
template <typename T>
std::optional<AgentPublicSpaceException> failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const AgentPublicSpaceException& failure) {
    return failure;
  }
  return std::nullopt;
}

// Wraps JSON text as the data of a successful answer with code 0; the text must itself be valid
// JSON.
JsonObject envelope(const char* data) {
  return {{QStringLiteral("code"), 0},
          {QStringLiteral("message"), QStringLiteral("ok")},
          {QStringLiteral("data"), parseJsonText(QByteArrayView(data))}};
}

}  // namespace

class AgentPublicSpaceRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Paths, queries and bodies of the six operations; ids trimmed and percent-encoded.
  void operationsSpeakTheirEndpoints() {
    Fixture fixture;
    const auto repository = fixture.repository();
    // A blank search text counts as none: the recorded query has no q at all. Two of the three
    // agents are listed.
    const AgentPublicPage all = runTask(repository->listAgents(QStringLiteral("   ")));
    QCOMPARE(all.items.size(), 2);
    QCOMPARE(all.items.first().id, QStringLiteral("agent-t"));
    QCOMPARE(runTask(repository->listAgents(QStringLiteral(" 翻译 "), 2)).page, 2);
    const AgentPublicProfile profile =
        runTask(repository->getProfile(QStringLiteral(" agent-t "), QStringLiteral(" conv-9 ")));
    QCOMPARE(profile.ownerDisplayName, QStringLiteral("宋听雨"));
    QCOMPARE(profile.permission.skills.size(), 1);
    // A blank conversation id is left out, so this request carries no query.
    runTask(repository->getProfile(QStringLiteral("agent-t"), QStringLiteral("  ")));
    const AgentPublicAccessResult added = runTask(repository->addAgent(QStringLiteral("agent-t")));
    QCOMPARE(added.conversationId, QStringLiteral("conv-agent-agent-t"));
    QCOMPARE(added.action.chatConversationId, std::optional<QString>(QStringLiteral("conv-agent-agent-t")));
    runTask(repository->addAgent(QStringLiteral("agent-t")));
    // The slash belongs to the id and must be sent as %2F, or it would split the path into another
    // segment. The call fails, but its request is still recorded.
    QVERIFY(failureOf(repository->getPublication(QStringLiteral("a/b"))));

    const QList<RecordedRequest> requests = fixture.backend.requests();
    // Two lists, two profiles, two adds and one publication, in the order of the calls above.
    QCOMPARE(requests.size(), 7);
    QCOMPARE(requests[0].path, QStringLiteral("/api/v1/space/agents"));
    QCOMPARE(requests[0].query.toString(QUrl::FullyEncoded), QStringLiteral("page=1&limit=20"));
    // The spaces around the text are gone, and each of the two characters is encoded as its three
    // UTF-8 bytes.
    QCOMPARE(requests[1].query.toString(QUrl::FullyEncoded), QStringLiteral("q=%E7%BF%BB%E8%AF%91&page=2&limit=20"));
    QCOMPARE(requests[2].path, QStringLiteral("/api/v1/agents/agent-t/public-profile"));
    QCOMPARE(requests[2].query.toString(QUrl::FullyEncoded), QStringLiteral("conversation_id=conv-9"));
    QVERIFY(requests[3].query.isEmpty());
    const QJsonObject firstAdd = requests[4].json().toObject();
    const QJsonObject secondAdd = requests[5].json().toObject();
    QCOMPARE(requests[4].method, QByteArray("POST"));
    QCOMPARE(requests[4].path, QStringLiteral("/api/v1/agents/agent-t/public-access"));
    QVERIFY(firstAdd.value(QStringLiteral("client_action_id")).toString().startsWith(QStringLiteral("agent-public-")));
    // One generated id serves as both values within a request.
    QCOMPARE(firstAdd.value(QStringLiteral("idempotency_key")), firstAdd.value(QStringLiteral("client_action_id")));
    // The clock did not move between the two adds; their ids still differ.
    QVERIFY(secondAdd.value(QStringLiteral("idempotency_key")) != firstAdd.value(QStringLiteral("idempotency_key")));
    QCOMPARE(requests[6].path, QStringLiteral("/api/v1/agents/a%2Fb/publication"));
    QCOMPARE(requests[6].header("authorization"), QByteArray("Bearer token-1"));
  }

  // Publishing needs the default permission (2022); a publication that changed meanwhile answers 2038.
  void publicationFlow() {
    Fixture fixture;
    const auto repository = fixture.repository();
    const QString own = QStringLiteral("agent-own");
    const AgentPublication initial = runTask(repository->getPublication(own));
    QCOMPARE(initial.status, AgentPublicationStatus::neverPublished);
    QVERIFY(!initial.defaultExternalPermissionConfigured);
    // The refusal comes from the missing default permission, which the status read above already
    // reported.
    QCOMPARE(failureOf(repository->publish(own))->code(), AgentPublicSpaceException::kDefaultPermissionRequired);

    // Takes the place of the agent under the same id. The permission flag is left at the fake's
    // default, with which publishing succeeds.
    FakeAgentPublicSpace::Agent configured;
    configured.id = own;
    configured.owned = true;
    configured.publication = QString();
    fixture.space->addAgent(configured);
    QCOMPARE(runTask(repository->publish(own)).status, AgentPublicationStatus::published);
    // The agent is already published, so a second publish meets a state other than the one it
    // expects.
    QCOMPARE(failureOf(repository->publish(own))->code(), AgentPublicSpaceException::kPublicationStateChanged);
    QCOMPARE(runTask(repository->unpublish(own)).status, AgentPublicationStatus::unpublished);

    const QList<RecordedRequest> writes =
        fixture.backend.requestsTo(QStringLiteral("/api/v1/agents/agent-own/publication"));
    // The list also holds the reads and publishes sent to this path; the unpublish was the last
    // request.
    const RecordedRequest& unpublish = writes.last();
    QCOMPARE(unpublish.method, QByteArray("DELETE"));
    QVERIFY(unpublish.json()
                .toObject()
                .value(QStringLiteral("idempotency_key"))
                .toString()
                .startsWith(QStringLiteral("agent-public-")));
    // Unlike an add, an unpublish sends no client_action_id.
    QCOMPARE(unpublish.json().toObject().keys(), QStringList{QStringLiteral("idempotency_key")});
  }

  // Every failure becomes AgentPublicSpaceException with the code callers act on.
  void failuresCarryTheirCode_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // A non-zero code is a refusal even under HTTP 200, and a blank message is replaced by the
    // general one.
    QTest::newRow("refusal in HTTP 200, empty message")
        << 200 << QByteArray(R"({"code":2041,"message":"  ","data":null})") << false << 2041
        << QStringLiteral("请求失败，请稍后重试。");
    // The code in the body wins over the HTTP status: 2038, not 409.
    QTest::newRow("refusal in an HTTP error body") << 409 << QByteArray(R"({"code":2038,"message":"发布状态已变化"})")
                                                   << false << 2038 << QStringLiteral("发布状态已变化");
    // With no code in the body the HTTP status takes its place, while the server's message is
    // kept.
    QTest::newRow("HTTP error without a code")
        << 404 << QByteArray(R"({"message":"智能体不存在"})") << false << 404 << QStringLiteral("智能体不存在");
    QTest::newRow("HTTP error without a body")
        << 502 << QByteArray() << false << 502 << QStringLiteral("服务器返回了异常响应。");
    // There is neither a body nor a usable status, so the code is -1. The status column is not
    // used in this row.
    QTest::newRow("connection broken") << 200 << QByteArray() << true << -1 << QStringLiteral("请求失败，请稍后重试。");
  }
  void failuresCarryTheirCode() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, broken);
    Fixture fixture;
    ScriptedResponse response;
    if (broken) {
      response = ScriptedResponse::broken();
    } else {
      response.status = status;
      response.body = body;
    }
    // The scripted answer goes before the fake's own, which would refuse this agent with 2041 in
    // each row. The braces stand for the id in the path.
    fixture.backend.script("POST", QStringLiteral("/api/v1/agents/{}/public-access"), response);
    const std::optional<AgentPublicSpaceException> failure =
        failureOf(fixture.repository()->addAgent(QStringLiteral("agent-r")));
    QVERIFY(failure);
    QTEST(failure->code(), "code");
    QTEST(failure->message(), "message");
  }

  // The owner's approval is needed for some agents: 2041 from the server as it is.
  void addNeedingApprovalRaises2041() {
    Fixture fixture;
    const std::optional<AgentPublicSpaceException> failure =
        failureOf(fixture.repository()->addAgent(QStringLiteral("agent-r")));
    QCOMPARE(failure->code(), AgentPublicSpaceException::kAccessRequestRequired);
    QCOMPARE(failure->toString(), QStringLiteral("AgentPublicSpaceException(2041, 需要主人同意后才能添加)"));
  }

  // A body that is not an envelope is a format error, not an AgentPublicSpaceException.
  void nonEnvelopesAreFormatErrors_data() {
    // Each row breaks the envelope in one way: no body, a mistyped code, a missing message, a list
    // as data, or no JSON at all.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("code a text") << QByteArray(R"({"code":"0","message":"ok","data":null})");
    QTest::newRow("message missing") << QByteArray(R"({"code":0,"data":null})");
    QTest::newRow("data a list") << QByteArray(R"({"code":0,"message":"ok","data":[]})");
    QTest::newRow("not JSON") << QByteArray("<html>");
  }
  void nonEnvelopesAreFormatErrors() {
    QFETCH(QByteArray, body);
    Fixture fixture;
    ScriptedResponse response;
    response.body = body;
    fixture.backend.script("GET", QStringLiteral("/api/v1/space/agents"), response);
    // The type matters: an AgentPublicSpaceException here would fail the test.
    QVERIFY_THROWS_EXCEPTION(FormatException, runTask(fixture.repository()->listAgents(QString())));
  }

  // The lenient readers of the data.
  void mapperReadsLeniently() {
    // Of the four entries the number 7 is skipped, while the empty object stays with an empty id,
    // leaving three. agent_connection_id goes before id, so the third entry becomes a2, and a null
    // one falls back to id, giving x1. The page may be the text "2", but has_more must be a real
    // boolean.
    const AgentPublicPage page = AgentPublicSpaceMapper::page(envelope(
        R"({"items":[{"id":"x1","agent_connection_id":null,"display_name":"  "},7,{"agent_connection_id":"a2","id":"x2"},{}],)"
        R"("page":"2","has_more":"true"})"));
    QCOMPARE(page.items.size(), 3);
    QCOMPARE(page.items[0].id, QStringLiteral("x1"));
    QCOMPARE(page.items[0].displayName, QStringLiteral("未命名智能体"));
    QCOMPARE(page.items[1].id, QStringLiteral("a2"));
    QCOMPARE(page.items[2].id, QString());
    QCOMPARE(page.page, 2);
    QVERIFY(!page.hasMore);
    // 2.0 is not taken as a whole number, so the page falls back to 1, although the text "2" is
    // accepted.
    QCOMPARE(AgentPublicSpaceMapper::page(envelope(R"({"page":2.0,"has_more":true})")).page, 1);
    QVERIFY(AgentPublicSpaceMapper::page(envelope(R"({"page":2.0,"has_more":true})")).hasMore);
    // Null data reads like an empty object, in contrast to a list, which is refused.
    QCOMPARE(AgentPublicSpaceMapper::page(envelope("null")).page, 1);

    // An empty object still gives a complete profile: names get placeholder texts, states get
    // "offline" and "none", and the chat id stays unset.
    const AgentPublicProfile bare = AgentPublicSpaceMapper::profile(envelope("{}"));
    QCOMPARE(bare.id, QString());
    QCOMPARE(bare.displayName, QStringLiteral("未命名智能体"));
    QCOMPARE(bare.onlineState, QStringLiteral("offline"));
    QCOMPARE(bare.ownerDisplayName, QStringLiteral("未知主人"));
    QCOMPARE(bare.relationshipStatus, QStringLiteral("none"));
    QVERIFY(!bare.action.chatConversationId);

    // Identity, owner, permission and actions come from nested objects here. The nickname serves
    // as the owner's name, the id is trimmed, and conversation_id is accepted as the chat id.
    const AgentPublicProfile full = AgentPublicSpaceMapper::profile(
        envelope(R"({"agent":{"agent_connection_id":" a9 ","online_state":"online"},"owner":{"nickname":"听雨"},)"
                 R"("permission":{"permission_mode":"custom","entry_label":"自定义","skills":[{"name":"搜索"},)"
                 R"({"name":"写入","authorized":true,"active":false},"x"]},)"
                 R"("actions":{"can_view_permission":true,"can_open_chat":true,"conversation_id":"c-1"}})"));
    QCOMPARE(full.id, QStringLiteral("a9"));
    QCOMPARE(full.ownerDisplayName, QStringLiteral("听雨"));
    QCOMPARE(full.permissionMode, QStringLiteral("custom"));
    QCOMPARE(full.permission.permissionMode, QStringLiteral("custom"));
    QCOMPARE(full.permissionEntryLabel, QStringLiteral("自定义"));
    // The bare text "x" is no object and is dropped, leaving two skills. A skill without flags
    // counts as active but not authorized.
    QCOMPARE(full.permission.skills.size(), 2);
    QVERIFY(full.permission.skills[0].active);
    QVERIFY(!full.permission.skills[0].authorized);
    QVERIFY(!full.permission.skills[1].active);
    QVERIFY(full.permission.skills[1].authorized);
    QVERIFY(full.canViewPermission);
    QCOMPARE(full.action, (AgentPublicAction{true, QStringLiteral("c-1")}));
    // Replaces the action and the relationship status and carries the other values over, as the
    // owner's name shows.
    const AgentPublicProfile copy = full.copyWith(AgentPublicAction{}, QStringLiteral("pending"));
    QCOMPARE(copy.relationshipStatus, QStringLiteral("pending"));
    QCOMPARE(copy.ownerDisplayName, full.ownerDisplayName);

    // The conversation id is taken from the top level. Inside the action, the text "true" is not a
    // boolean and a blank id counts as none, so the result equals an empty action.
    const AgentPublicAccessResult access = AgentPublicSpaceMapper::access(
        envelope(R"({"chat_conversation_id":"c-2","action":{"can_open_chat":"true","chat_conversation_id":"  "}})"));
    QCOMPARE(access.conversationId, QStringLiteral("c-2"));
    QCOMPARE(access.action, AgentPublicAction{});
  }

  // Spaces around the status are trimmed but case counts: "PUBLISHED" is unknown, and unknown or
  // missing values both read as neverPublished.
  void publicationStatusIsExact_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<AgentPublicationStatus>("status");
    QTest::newRow("published") << QByteArray(R"({"status":" published "})") << AgentPublicationStatus::published;
    QTest::newRow("unpublished") << QByteArray(R"({"status":"unpublished"})") << AgentPublicationStatus::unpublished;
    QTest::newRow("capitals") << QByteArray(R"({"status":"PUBLISHED"})") << AgentPublicationStatus::neverPublished;
    QTest::newRow("missing") << QByteArray("{}") << AgentPublicationStatus::neverPublished;
  }
  void publicationStatusIsExact() {
    QFETCH(QByteArray, data);
    QTEST(AgentPublicSpaceMapper::publication(envelope(data.constData())).status, "status");
  }

  // An unreadable code counts as -1.
  void envelopeCodeIsChecked() {
    // Starts from a good envelope and spoils its code. Over HTTP a text as code is a format error,
    // while data() called directly turns it into a refusal.
    JsonObject refused = envelope("{}");
    refused.insert(QStringLiteral("code"), QStringLiteral("x"));
    refused.insert(QStringLiteral("message"), QStringLiteral(" 稍后再试 "));
    // data() is a plain call and returns no task, so failureOf() does not fit here.
    try {
      AgentPublicSpaceMapper::data(refused);
      QFAIL("no refusal");
    } catch (const AgentPublicSpaceException& failure) {
      QCOMPARE(failure.code(), -1);
      // The server's message is trimmed before it reaches the caller.
      QCOMPARE(failure.message(), QStringLiteral("稍后再试"));
    }
  }
};

QTEST_GUILESS_MAIN(AgentPublicSpaceRepositoryTest)
#include "tst_agent_public_space_repository.moc"
