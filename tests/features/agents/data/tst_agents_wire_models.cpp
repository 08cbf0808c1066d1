/*
 * Pins down how the agents' JSON records are read and written, with no server involved. Literal
 * JSON goes through object() into a model's fromJson, and the test looks at the resulting fields
 * or at what toJson writes back. The cases draw the line between input that quietly reads as a
 * default, such as absent or null keys, and input that must fail with TypeError. Writers are
 * checked by reading their output again or by comparing exact text.
 */
#include <QtTest>

#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/agents/data/models/agents_envelope.h"
#include "features/agents/data/models/agents_requests.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// The parser has to keep the kind of a number, since a row below expects the id 3.0 to read as
// "3.0" and not as "3".
JsonObject object(const char* json) { return parseJsonText(QByteArrayView(json)).toObject(); }

}  // namespace

class AgentsWireModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One rule per row. The field column holds a short name that the test looks up in its own table,
  // not the JSON key.
  void connectionFieldRules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("remark from purpose_note")
        << QByteArray(R"({"purpose_note":"旧说明"})") << u"remark"_s << u"旧说明"_s;
    QTest::newRow("remark wins over purpose_note")
        << QByteArray(R"({"remark":"新","purpose_note":"旧"})") << u"remark"_s << u"新"_s;
    // Null counts as absent here, so the older key still supplies the text; an explicit null does
    // not blank the remark.
    QTest::newRow("null remark falls back")
        << QByteArray(R"({"remark":null,"purpose_note":"旧"})") << u"remark"_s << u"旧"_s;
    QTest::newRow("neither remark key") << QByteArray("{}") << u"remark"_s << u""_s;
    QTest::newRow("max length default") << QByteArray("{}") << u"max"_s << u"200"_s;
    // The fraction is cut off, not rounded: 150.7 gives 150, where rounding would give 151.
    QTest::newRow("max length real truncated")
        << QByteArray(R"({"description_max_length":150.7})") << u"max"_s << u"150"_s;
    QTest::newRow("presence default") << QByteArray(R"({"realtime_presence":null})") << u"presence"_s << u"offline"_s;
    QTest::newRow("presence kept") << QByteArray(R"({"realtime_presence":"online"})") << u"presence"_s << u"online"_s;
    QTest::newRow("transport default") << QByteArray("{}") << u"transport"_s << u"auto"_s;
    QTest::newRow("edit flag missing") << QByteArray("{}") << u"canEdit"_s << u"false"_s;
    // Only the JSON value true sets this flag. The text "true" reads as false and raises no error.
    QTest::newRow("edit flag text true") << QByteArray(R"({"can_edit_description":"true"})") << u"canEdit"_s
                                         << u"false"_s;
    QTest::newRow("edit flag true") << QByteArray(R"({"can_edit_description":true})") << u"canEdit"_s << u"true"_s;
    // Ids are held as text, so a server that sends a number is accepted and the digits are kept.
    QTest::newRow("numeric id as text") << QByteArray(R"({"id":12345})") << u"id"_s << u"12345"_s;
    QTest::newRow("real as text") << QByteArray(R"({"id":3.0})") << u"id"_s << u"3.0"_s;
    QTest::newRow("last verified null") << QByteArray(R"({"last_verified_at":null})") << u"lastVerified"_s
                                        << u"<none>"_s;
  }
  void connectionFieldRules() {
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const AgentConnection c = AgentConnection::fromJson(object(json.constData()));
    const QHash<QString, QString> fields{{u"remark"_s, c.remark},
                                         {u"max"_s, QString::number(c.descriptionMaxLength)},
                                         {u"presence"_s, c.realtimePresence},
                                         {u"transport"_s, c.transportMode},
                                         {u"canEdit"_s, c.canEditDescription ? u"true"_s : u"false"_s},
                                         {u"id"_s, c.id},
                                         {u"lastVerified"_s, c.lastVerifiedAt.value_or(u"<none>"_s)}};
    // An unknown name yields an empty string from value(), so a row for a new field needs its
    // entry in the table above.
    QCOMPARE(fields.value(field), expected);
  }

  // What a reader writes reads back the same, so a key spelt differently on one side shows.
  void writersReadBack() {
    // The values differ from the defaults where a default is known: 300 instead of 200, online
    // instead of offline, ws instead of auto. A key lost on the way would read back as its default
    // and break the equality.
    const AgentConnection connection = AgentConnection::fromJson(object(
        R"({"id":"a1","display_name":"小助手","source":"Hermes","status":"active","auth_secret_ref":"s",
            "auth_type":"pairing","avatar_url":"a.test/1.png","created_at":"2024-05-01T08:00:00Z",
            "endpoint_url":"e.test","last_verified_at":"2024-05-02T08:00:00Z","purpose_note":"备注",
            "description":"描述","description_max_length":300,"can_view_description":true,
            "can_edit_description":true,"runtime_model":"m","runtime_permission_mode":"p",
            "runtime_reasoning_effort":"high","realtime_presence":"online","transport_mode":"ws",
            "updated_at":"2024-05-03T08:00:00Z","user_id":"u1"})"));
    QCOMPARE(AgentConnection::fromJson(connection.toJson()), connection);
    QCOMPARE(connection.toJson().value(QLatin1StringView("remark")).toString(), QStringLiteral("备注"));
    // The older key is accepted when reading but not written: its text moves to remark, so one
    // round trip converts the record.
    QVERIFY(!connection.toJson().contains(QLatin1StringView("purpose_note")));

    const auto detail = AgentConnectionManagementDetail::fromJson(object(
        R"({"connection":{"id":"a1"},"users":[{"user_id":"u2","permission_mode":" owner_like ","is_overridden":true}],
            "groups":[{"conversation_id":"g1","title":"群"}]})"));
    // Trimming happens on reading, so the record that is written and read again below already
    // holds the clean value.
    QCOMPARE(detail.users.value(0).permissionMode, QStringLiteral("owner_like"));
    QCOMPARE(AgentConnectionManagementDetail::fromJson(detail.toJson()), detail);

    const auto request = AgentAccessRequest::fromJson(object(R"({"id":"r1","note":"想聊聊","handled_at":null})"));
    QCOMPARE(AgentAccessRequest::fromJson(request.toJson()), request);
    // An unset time is expected to be null in the written object, while the unbind result further
    // down leaves its absent message out.
    QVERIFY(request.toJson().value(QLatin1StringView("handled_at")).isNull());
  }

  // Without a connection key the whole object is taken as the connection. A users key beside the
  // id is then not read, so the one user given here does not appear in the detail.
  void detailWithoutConnectionKeyIsABareConnection() {
    const auto detail = AgentConnectionManagementDetail::fromJson(
        object(R"({"id":"a1","display_name":"小助手","users":[{"user_id":"u2"}]})"));
    QCOMPARE(detail.connection.id, QStringLiteral("a1"));
    QCOMPARE(detail.connection.displayName, QStringLiteral("小助手"));
    QVERIFY(detail.users.isEmpty());
    QVERIFY(detail.groups.isEmpty());
  }

  // Spaces alone count as no mode, because the value is trimmed before it is judged. For access
  // requests a missing key leads to the same fallback.
  void blankPermissionModeReadsVisitor() {
    QCOMPARE(AgentVisitorSummary::fromJson(object(R"({"permission_mode":"   "})")).permissionMode,
             QStringLiteral("visitor"));
    QCOMPARE(AgentAccessRequest::fromJson(object(R"({"permission_mode":"   "})")).permissionMode,
             QStringLiteral("visitor"));
    QCOMPARE(AgentAccessRequest::fromJson(object("{}")).permissionMode, QStringLiteral("visitor"));
  }

  void unbindAnswerWithOnlyAMessage() {
    const auto result = UnbindAgentConnectionResult::fromJson(object(R"({"message":"已解除绑定"})"));
    QCOMPARE(result.connectionId, QString());
    QCOMPARE(result.status, QString());
    QCOMPARE(result.message, std::optional<QString>(QStringLiteral("已解除绑定")));
    QVERIFY(!result.defaultAgentCleared);
    // Compared as exact text, so the order of the keys is part of the expectation. Empty ids and a
    // false flag are written out.
    QCOMPARE(toJsonText(result.toJson()),
             QByteArray(R"({"connection_id":"","status":"","message":"已解除绑定","default_agent_cleared":false})"));
    // An absent message leaves its key out altogether instead of writing null or an empty text.
    QVERIFY(!UnbindAgentConnectionResult::fromJson(JsonObject()).toJson().contains(QLatin1StringView("message")));
  }

  // A missing code becomes -1 and not 0, so an answer without one cannot pass for a success. Data
  // that is missing, or a list where an object belongs, reads as an empty record with default
  // values.
  void envelopeDefaults() {
    const auto missing = AgentConnectionsEnvelope::fromJson(object(R"({"message":"坏了"})"));
    QCOMPARE(missing.code, qint64(-1));
    QVERIFY(missing.data.items.isEmpty());
    const auto nonMapData = AgentConversationEnvelope::fromJson(object(R"({"code":0,"data":[1,2]})"));
    QCOMPARE(nonMapData.data.unreadCount, qint64(0));
    QVERIFY(!AgentsEnvelope<AgentPairingCode>::fromJson(object(R"({"code":0})")).message);
  }

  // Types the readers demand: each of these fails to decode instead of reading as a default.
  void wrongTypesFailToDecode_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("items as text") << QByteArray(R"({"code":0,"data":{"items":"a1"}})");
    QTest::newRow("page as text") << QByteArray(R"({"code":0,"data":{"items":[],"page":"1"}})");
    QTest::newRow("code as text") << QByteArray(R"({"code":"0","data":{}})");
    // One bad field in one item fails the whole page; the item is not skipped.
    QTest::newRow("max length as text") << QByteArray(
        R"({"code":0,"data":{"items":[{"description_max_length":"9"}]}})");
  }
  void wrongTypesFailToDecode() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(TypeError, AgentConnectionsEnvelope::fromJson(object(json.constData())));
  }

  void pageWithoutItemsIsEmpty() {
    const auto page = AgentConnectionPage::fromJson(object(R"({"page":2,"total_pages":null})"));
    QVERIFY(page.items.isEmpty());
    QCOMPARE(page.page, std::optional<qint64>(2));
    // A null page count stays unset instead of becoming 0, so it cannot be mistaken for a list
    // with no pages.
    QVERIFY(!page.totalPages);
    // This flag is stricter than can_edit_description: text raises a TypeError, and just null or a
    // missing value may stand for false.
    QVERIFY_THROWS_EXCEPTION(TypeError, AgentVisitorSummary::fromJson(object(R"({"is_overridden":"yes"})")));
    QVERIFY(!AgentGroupSummary::fromJson(object(R"({"is_overridden":null})")).isOverridden);
  }

  // Items may be plain texts or objects. Of the six given, the object with a blank source and the
  // empty text are dropped, which leaves four in their original order, with Claude Code at index
  // 3.
  void sourceItems() {
    const auto page = AgentSourcePage::fromJson(
        object(R"({"items":["OpenClaw"," Hermes ",{"source":"Codex","display_name":""},{"source":"  "},"",
                   {"source":"Claude Code","display_name":"Claude","connectable":"true","connected_count":2.0}]})"));
    QCOMPARE(page.items.size(), 4);
    QCOMPARE(page.items[0].displayName, QStringLiteral("OpenClaw"));
    QCOMPARE(page.items[1].source, QStringLiteral("Hermes"));
    // A plain text item supplies both names from its trimmed text, and its runtime status starts
    // as unknown.
    QCOMPARE(page.items[1].displayName, QStringLiteral("Hermes"));
    QCOMPARE(page.items[1].runtimeStatus, QStringLiteral("unknown"));
    // The page reader fills an empty display name from the source, a step that the single record's
    // fromJson does not take.
    QCOMPARE(page.items[2].displayName, QStringLiteral("Codex"));
    QVERIFY(!page.items[3].connectable);
    // A whole number written as a real is accepted as a count: 2.0 reads as 2.
    QCOMPARE(page.items[3].connectedCount, qint64(2));
    QCOMPARE(page.items[3].label(), QStringLiteral("Claude"));

    // The record rules alone keep an empty display name; the label still shows the source.
    const auto bare = AgentSourceStatus::fromJson(object(R"({"source":"Hermes","display_name":""})"));
    QCOMPARE(bare.displayName, QString());
    QCOMPARE(bare.label(), QStringLiteral("Hermes"));
    QVERIFY_THROWS_EXCEPTION(TypeError, AgentSourceStatus::fromJson(object(R"({"available_count":"3"})")));
    QCOMPARE(AgentSourceStatus::fromJson(bare.toJson()), bare);
  }

  void requestBodies() {
    // Unset and empty differ: an empty description is sent and so can clear the text, while the
    // two unset fields are left out and stay untouched.
    QCOMPARE(toJsonText(UpdateAgentConnectionRequest{std::nullopt, QStringLiteral(""), std::nullopt}.toJson()),
             QByteArray(R"({"description":""})"));
    // A null QString is written as an empty text, so the note key is present with a string even
    // when no note was given.
    QCOMPARE(toJsonText(CreateAgentAccessRequestInput{QStringLiteral("a1"), QString()}.toJson()),
             QByteArray(R"({"connection_id":"a1","note":""})"));
  }
};

QTEST_GUILESS_MAIN(AgentsWireModelsTest)
#include "tst_agents_wire_models.moc"
