/*
 * Runs the agent relationship repository against a local fake HTTP backend and checks both sides
 * of it: the requests that go out and the values or exceptions that come back. A test that needs
 * the repository builds a fresh Fixture, seeds or scripts the backend's answers, and then runs the
 * repository's coroutines with runTask. The model test parses JSON directly and needs no backend.
 * The signal test needs no HTTP answers: it emits on the source object shared with the repository
 * and waits for the refresh streams to deliver.
 */
#include <QtTest>

#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_agent_relationships.h"
#include "fake_backend.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/data/relationships/agent_relationship_models.h"
#include "features/agents/data/relationships/repository_agent_relationship_management.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The steps in the constructor depend on each other. The preference store must be installed before
// the sources store takes its address, and the backend must be running before its protection
// settings and base URL are read.
struct Fixture {
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(u"preferences.sqlite"_s)));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    // The scoped deployment sits in an optional because its settings come from the started
    // backend, so it cannot be built in the member initializers.
    deployment.emplace(settings);
    auto agents = std::make_shared<AgentsRepository>(
        AgentsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)),
        std::make_shared<PreferencesAgentSourcesLocalStore>(&PreferenceStore::instance()));
    source = std::make_shared<AgentRelationshipSignalSource>();
    repository = std::make_shared<RepositoryAgentRelationshipManagement>(agents, source);
  }
  // The repository is dropped first because the sources store beneath it was given a pointer to
  // the PreferenceStore instance that the next statement withdraws. The destructor body runs
  // before members are destroyed, so the temporary directory still exists at this point.
  ~Fixture() {
    repository.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // Members are destroyed in reverse order: the scoped deployment ends before the backend it was
  // built from, and the directory goes last. Keep this order when adding members.
  QTemporaryDir dir;
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<AgentRelationshipSignalSource> source;
  std::shared_ptr<RepositoryAgentRelationshipManagement> repository;
};

JsonObject object(const char* json) { return parseJsonText(QByteArray(json)).toObject(); }

// The envelope's own time is fixed and separate from any occurred_at inside the data. Calls that
// leave out the id all share evt-1, so a test that checks the id passes its own.
ChatRealtimeEventEnvelope realtimeEnvelope(const QString& type, const char* data, const QString& id = u"evt-1"_s) {
  return ChatRealtimeEventEnvelope(id, type, Instant::parse(u"2024-05-01T08:00:00Z"), std::nullopt, object(data));
}

}  // namespace

// Qt Test finds the private slots through moc and runs them as tests. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row, so the two
// have to be renamed together.
class AgentRelationshipRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The reader rules decide every default: a malformed value never fails a read.
  void cardReadsLeniently_data() {
    QTest::addColumn<QByteArray>("json");
    // The check column names the field a row is about, and the expected value is text, so one
    // table can cover enums, booleans and numbers.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    // The type is matched exactly: "Group" is not "group", so the card falls back to friend.
    QTest::newRow("Group in capitals is a friend") << QByteArray(R"({"type":"Group"})") << u"type"_s << u"friend"_s;
    QTest::newRow("ACTIVE is invalid") << QByteArray(R"({"status":"ACTIVE"})") << u"status"_s << u"invalid"_s;
    // A blank reason and an unknown one differ: two spaces count as no reason, while "expired" is
    // kept as a reason and read as unavailable.
    QTest::newRow("blank reason is none") << QByteArray(R"({"invalid_reason":"  "})") << u"reason"_s << u"none"_s;
    QTest::newRow("unknown reason") << QByteArray(R"({"invalid_reason":"expired"})") << u"reason"_s << u"unavailable"_s;
    // Text is compared without regard to case, so "True" is true, but the number 1 is not taken as
    // a boolean and gives false.
    QTest::newRow("True text is true") << QByteArray(R"({"history_available":"True"})") << u"history"_s << u"true"_s;
    QTest::newRow("number 1 is false") << QByteArray(R"({"history_available":1})") << u"history"_s << u"false"_s;
    // Whole-number text is accepted, so "7" gives 7. A number written with a fraction part gives
    // 0, even 3.0, whose value is whole.
    QTest::newRow("revision text") << QByteArray(R"({"revision":"7"})") << u"revision"_s << u"7"_s;
    QTest::newRow("revision fraction") << QByteArray(R"({"revision":7.5})") << u"revision"_s << u"0"_s;
    QTest::newRow("revision 3.0") << QByteArray(R"({"revision":3.0})") << u"revision"_s << u"0"_s;
    QTest::newRow("revision word") << QByteArray(R"({"revision":"abc"})") << u"revision"_s << u"0"_s;
    QTest::newRow("overridden null") << QByteArray(R"({"is_overridden":null})") << u"overridden"_s << u"false"_s;
    QTest::newRow("approximate") << QByteArray(R"({"precision":"approximate"})") << u"precision"_s << u"approximate"_s;
  }
  void cardReadsLeniently() {
    QFETCH(QByteArray, json);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    Fixture fixture;
    // The row's JSON is spliced in as bytes to make a one-item page, inside an envelope whose code
    // 0 means success.
    const QByteArray page = R"({"code":0,"message":"","data":{"items":[)" + json + R"(],"page":1,"total_pages":1}})";
    // The helper supplies the rest of the response and its body is then replaced. Building the
    // body from a QJsonObject would write 3.0 as 3, and the "revision 3.0" row would test an
    // integer.
    ScriptedResponse raw = ScriptedResponse::json(QJsonObject());
    raw.body = page;  // as written: 3.0 stays a real
    fixture.backend.script("GET", u"/api/v1/agents/a1/relationships"_s, raw);
    const AgentRelationshipPage result =
        runTask(fixture.repository->listRelationships(u"a1"_s, 20, 1, AgentRelationshipType::friend_));
    // QCOMPARE returns from the test on a mismatch, so first() is not reached with an empty list.
    QCOMPARE(result.relationships.size(), 1);
    const AgentRelationship& r = result.relationships.first();
    // If a row names a check that none of the branches below handles, the text stays empty and the
    // final comparison fails.
    QString actual;
    if (check == u"type") actual = r.isGroup() ? u"group"_s : u"friend"_s;
    if (check == u"status") actual = r.isActive() ? u"active"_s : u"invalid"_s;
    if (check == u"reason") {
      // No row expects "other", so a reason mapped to a different enum value shows up as a
      // failure.
      actual = !r.invalidReason                                                  ? u"none"_s
               : *r.invalidReason == AgentRelationshipInvalidReason::unavailable ? u"unavailable"_s
                                                                                 : u"other"_s;
    }
    if (check == u"history") actual = r.historyAvailable ? u"true"_s : u"false"_s;
    if (check == u"revision") actual = QString::number(r.revision);
    if (check == u"overridden") actual = r.isOverridden ? u"true"_s : u"false"_s;
    if (check == u"precision") {
      actual = r.precision == AgentRelationshipWindowPrecision::approximate ? u"approximate"_s : u"exact"_s;
    }
    QCOMPARE(actual, expected);
  }

  void malformedListsAndMessages() {
    // Items that are not a list give an empty page, but a bad entry inside a list is not dropped:
    // [5] still gives one card, with default fields.
    QCOMPARE(ManagedRelationshipPageDto::fromJson(object(R"({"items":"x"})")).items.size(), 0);
    const ManagedRelationshipPageDto page = ManagedRelationshipPageDto::fromJson(object(R"({"items":[5]})"));
    QCOMPARE(page.items.size(), 1);
    QCOMPARE(page.items[0].relationshipId, QString());
    // Content made of spaces is read as absent rather than as blank text.
    const OwnerRelationshipMessageDto blank =
        OwnerRelationshipMessageDto::fromJson(object(R"({"content":"   ","content_type":" TEXT "})"));
    QVERIFY(!blank.content);
    // Writing back keeps the keys in order, with none as null.
    QCOMPARE(ManagedRelationshipCardDto::fromJson(object(R"({"relationship_id":"r"})")).toJson().keys().value(3),
             u"invalid_reason"_s);
    QVERIFY(ManagedRelationshipCardDto().toJson().value(QLatin1StringView("ended_at")).isNull());
    // The initializers are positional and must follow the field order. This message has no
    // content, and " TEXT " still counts as text, so displayText() is empty instead of showing 摘要.
    // Once the type is image, the same message shows it.
    AgentRelationshipMessage message{u"m"_s, {}, {}, {}, {}, u" TEXT "_s, std::nullopt, u"摘要"_s, {}};
    QCOMPARE(message.displayText(), QString());
    message.contentType = u"image"_s;
    QCOMPARE(message.displayText(), u"摘要"_s);
  }

  // Paths, queries (in order, trimmed, blanks left out) and the mapped answers.
  void operationsSpeakTheirEndpoints() {
    Fixture fixture;
    // The fake server works through a pointer to the fixture's backend, so it is declared after
    // the fixture and destroyed before it.
    FakeAgentRelationships server(&fixture.backend);
    // The ids hold a space so that path encoding is visible below: "a 1" has to arrive as a%201.
    QJsonObject card = FakeAgentRelationships::card(u"r 1"_s, u"group"_s, u"产品组"_s);
    card.insert(u"conversation_id"_s, u"c1"_s);
    server.addRelationship(u"a 1"_s, card);
    server.addMessage(
        u"r 1"_s, FakeAgentRelationships::message(u"m1"_s, u"u2"_s, u"小周"_s, u"你好"_s, u"2024-05-01T08:00:00Z"_s));
    AgentRelationshipManagementRepository& repository = *fixture.repository;

    const AgentRelationshipPage groups =
        runTask(repository.listRelationships(u" a 1 "_s, 20, 1, AgentRelationshipType::group, u"  "_s));
    QCOMPARE(groups.relationships.size(), 1);
    QCOMPARE(groups.relationships[0].conversationId, u"c1"_s);
    QVERIFY(groups.relationships[0].isGroup());
    // The limit comes before the page here: 20, 2 is sent as page=2&limit=20. listMessages takes
    // the page second and the limit fourth, with 20 when it is omitted.
    runTask(repository.listRelationships(u"a 1"_s, 20, 2, AgentRelationshipType::friend_, u" 产品 "_s));
    const AgentRelationshipMessagePage messages = runTask(repository.listMessages(u"a 1"_s, 1, u" r 1 "_s));
    QCOMPARE(messages.messages.value(0).displayText(), u"你好"_s);
    QCOMPARE(messages.snapshotAt, u"2024-05-01T08:00:00Z"_s);
    // The snapshot time from the first page is handed back for the second one. The spaces around
    // it must be gone in snapshot_at.
    runTask(repository.listMessages(u"a 1"_s, 2, u"r 1"_s, 100, u" 2024-05-01T08:00:00Z "_s));
    QVERIFY(runTask(repository.deleteRelationship(u"a 1"_s, u"r 1"_s)).hidden);

    // Each runTask call finishes before the next starts, so the requests are recorded in call
    // order and can be checked by index.
    const QList<RecordedRequest> requests = fixture.backend.requests();
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests[0].path, u"/api/v1/agents/a%201/relationships"_s);
    // Queries are compared decoded, which keeps 产品 and the colons of the time readable. Paths are
    // compared encoded, because the encoding is what is being checked.
    QCOMPARE(requests[0].query.toString(QUrl::FullyDecoded), u"type=group&page=1&limit=20"_s);
    QCOMPARE(requests[1].query.toString(QUrl::FullyDecoded), u"type=friend&q=产品&page=2&limit=20"_s);
    QCOMPARE(requests[2].path, u"/api/v1/agents/a%201/relationships/r%201/messages"_s);
    QCOMPARE(requests[2].query.toString(QUrl::FullyDecoded), u"page=1&limit=20"_s);
    QCOMPARE(requests[3].query.toString(QUrl::FullyDecoded), u"page=2&limit=100&snapshot_at=2024-05-01T08:00:00Z"_s);
    QCOMPARE(requests[4].method, QByteArray("DELETE"));
    QCOMPARE(requests[4].path, u"/api/v1/agents/a%201/relationships/r%201"_s);
  }

  // Blank ids and ids holding "/" are refused before anything is sent.
  void unusableIdsAreRefusedWithoutARequest_data() {
    QTest::addColumn<QString>("agentId");
    QTest::addColumn<QString>("relationshipId");
    QTest::newRow("blank agent") << u"  "_s << u"r1"_s;
    QTest::newRow("blank relationship") << u"a1"_s << u" "_s;
    QTest::newRow("agent with slash") << u"a/1"_s << u"r1"_s;
    // An id becomes one path segment, and a slash would split it: "../r1" would address a
    // different path.
    QTest::newRow("relationship with slash") << u"a1"_s << u"../r1"_s;
  }
  void unusableIdsAreRefusedWithoutARequest() {
    QFETCH(QString, agentId);
    QFETCH(QString, relationshipId);
    Fixture fixture;
    FakeAgentRelationships server(&fixture.backend);
    // Both of these calls take both ids, so one unusable id is enough for each to throw, whichever
    // the row spoils.
    QVERIFY_THROWS_EXCEPTION(AgentRelationshipManagementUnavailableException,
                             runTask(fixture.repository->listMessages(agentId, 1, relationshipId)));
    QVERIFY_THROWS_EXCEPTION(AgentRelationshipManagementUnavailableException,
                             runTask(fixture.repository->deleteRelationship(agentId, relationshipId)));
    // Listing relationships takes no relationship id, so it is tried just for the two rows with an
    // unusable agent id, "  " and "a/1".
    if (agentId.trimmed().isEmpty() || agentId.contains(u'/')) {
      QVERIFY_THROWS_EXCEPTION(
          AgentRelationshipManagementUnavailableException,
          runTask(fixture.repository->listRelationships(agentId, 20, 1, AgentRelationshipType::friend_)));
    }
    // The exception alone does not show when the refusal happened; the empty request log shows
    // that it came before any sending.
    QCOMPARE(fixture.backend.requests().size(), 0);
  }

  // Refusals carry the server's code as text and the HTTP status; an absent message stays empty.
  void refusalsReachTheCaller() {
    Fixture fixture;
    FakeAgentRelationships server(&fixture.backend);
    server.denyAgent(u"a1"_s);
    try {
      runTask(fixture.repository->listRelationships(u"a1"_s, 20, 1, AgentRelationshipType::friend_));
      // QFAIL records the failure and returns without throwing, so the catch below cannot swallow
      // it.
      QFAIL("no failure");
    } catch (const ApiException& failure) {
      QCOMPARE(failure.code(), u"2004"_s);
    }
    try {
      // Agent a2 is not denied, but no relationship "gone" was added, so this checks the HTTP
      // status rather than a server code.
      runTask(fixture.repository->listMessages(u"a2"_s, 1, u"gone"_s));
      QFAIL("no failure");
    } catch (const ApiException& failure) {
      QCOMPARE(failure.statusCode(), 404);
    }
    // This answer is scripted by hand because it needs a body with a code and no message.
    fixture.backend.script("DELETE", u"/api/v1/agents/a3/relationships/r1"_s,
                           ScriptedResponse::json(QJsonObject{{u"code"_s, u"2004"_s}}));
    try {
      runTask(fixture.repository->deleteRelationship(u"a3"_s, u"r1"_s));
      QFAIL("no failure");
    } catch (const ApiException& failure) {
      QCOMPARE(failure.code(), u"2004"_s);
      QCOMPARE(failure.message(), QString());
    }
  }

  // Each listener gets its own stream; values arrive on a later turn, in order.
  void signalStreamTurnsEventsAndReconnectsIntoSignals() {
    Fixture fixture;
    std::unique_ptr<AgentRelationshipRefreshStream> stream = fixture.repository->refreshSignals();
    std::unique_ptr<AgentRelationshipRefreshStream> second = fixture.repository->refreshSignals();
    QList<AgentRelationshipRefreshSignal> received;
    int secondCount = 0;
    // The lambdas capture locals by reference, and the context object outlives this function. The
    // connections end when the two streams are destroyed on return.
    connect(stream.get(), &AgentRelationshipRefreshStream::signalReceived, this,
            [&](const AgentRelationshipRefreshSignal& signal) { received.append(signal); });
    connect(second.get(), &AgentRelationshipRefreshStream::signalReceived, this, [&] { ++secondCount; });
    AgentRelationshipSignalSource& source = *fixture.source;
    Q_EMIT source.connectionState(ChatWebSocketConnectionState::Connected);  // the first state never emits
    Q_EMIT source.realtimeEvent(realtimeEnvelope(u"agent_relationship.updated"_s,
                                                 R"({"agent_connection_id":"a1","relationship_id":"r1","revision":3,
                                          "conversation_id":"c1","occurred_at":"2024-05-01T08:00:00Z"})"));
    // This update shares its id and revision with the one before, but its time cannot be parsed
    // and it names no conversation. It must add no signal.
    Q_EMIT source.realtimeEvent(realtimeEnvelope(u"agent_relationship.updated"_s,
                                                 R"({"agent_connection_id":"a1","relationship_id":"r1","revision":3,
                                          "occurred_at":"not a time"})"));
    Q_EMIT source.realtimeEvent(
        realtimeEnvelope(u"system.notice"_s, R"({"type":"group_disbanded","conversation_id":"c9"})", u"evt-2"_s));
    // Of the two notices, group_disbanded gives a signal and friend_removed gives none.
    Q_EMIT source.realtimeEvent(realtimeEnvelope(u"system.notice"_s, R"({"type":"friend_removed"})", u"evt-3"_s));
    // A repeated Connected is no change and gives nothing. Going to Reconnecting and back to
    // Connected gives one reconnect signal, the third and last expected.
    Q_EMIT source.connectionState(ChatWebSocketConnectionState::Connected);
    Q_EMIT source.connectionState(ChatWebSocketConnectionState::Reconnecting);
    Q_EMIT source.connectionState(ChatWebSocketConnectionState::Connected);
    // No event loop has run since the first emit, so a value here would mean delivery inside the
    // emit. QTRY_COMPARE then runs the loop until three have arrived or it times out.
    QVERIFY(received.isEmpty());
    QTRY_COMPARE(received.size(), 3);
    QCOMPARE(received[0].kind, AgentRelationshipRefreshKind::relationshipUpdated);
    QCOMPARE(received[0].revision, 3);
    QCOMPARE(received[0].conversationId, u"c1"_s);
    QCOMPARE(received[1].kind, AgentRelationshipRefreshKind::relevantSystemNotice);
    QCOMPARE(received[1].eventId, u"evt-2"_s);
    QCOMPARE(received[1].conversationId, u"c9"_s);
    QVERIFY(!received[1].revision);
    QCOMPARE(received[2], AgentRelationshipRefreshSignal::reconnected());
    // This count is read without waiting, so it relies on the second stream having been served by
    // the time the first has its three signals.
    QCOMPARE(secondCount, 3);
  }
};

// Timers, sockets and deferred signals need an event loop but no GUI, so a core application is
// enough. The moc include is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(AgentRelationshipRepositoryTest)
#include "tst_agent_relationship_repository.moc"
