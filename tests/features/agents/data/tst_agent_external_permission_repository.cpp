/*
 * Tests the repository for an agent's external permissions, from reading and writing its JSON to
 * the HTTP requests it sends and the errors it raises. The reading tests call the DTOs directly on
 * small JSON texts. The others use a Fixture, which starts a local backend, points the deployment
 * settings at it and creates the repository with a token; a test scripts answers, runs an
 * operation to its end and looks at the result or at the recorded requests. Three kinds of failure
 * are kept apart: TypeError for malformed data, AgentExternalPermissionApiException for a refusal
 * by the service and HttpTransportError for a failed HTTP exchange. ArgumentError covers ids that
 * are refused before sending.
 */
#include <QtTest>

#include "core/errors/argument_error.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/http_transport_error.h"
#include "fake_agent_permissions_server.h"
#include "fake_backend.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

struct Fixture {
  // The order matters: the protection settings come from the started backend, and the deployment
  // is put in place before the repository is created under it.
  Fixture() {
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    repository = AgentExternalPermissionRepository::create(u"token-1"_s, backend.baseUrl());
  }

  FakeBackend backend;
  // Optional because its settings are not known until the constructor body has started the
  // backend. Being declared after the backend, it is also destroyed before it.
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<AgentExternalPermissionRepository> repository;
};

AgentExternalPermissionDto permissionFrom(const char* json) {
  return AgentExternalPermissionDto::fromJson(parseJsonText(QByteArray(json)).toObject());
}

template <typename T>
AgentExternalPermissionApiException refusalOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const AgentExternalPermissionApiException& refusal) {
    return refusal;
  }
  // Reached when the task succeeds. Exceptions of other types are not caught above and pass
  // through, so neither case can be taken for a refusal.
  throw std::runtime_error("the task was not refused");
}

QStringList idsOf(const AgentExternalPermissionDto& permission) {
  QStringList ids;
  for (const auto& skill : permission.skills) ids << skill.id;
  return ids;
}

QJsonObject bodyOf(const RecordedRequest& request) { return request.json().toObject(); }

}  // namespace

class AgentExternalPermissionRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void skillListReading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("ids");
    // The presence of the "skills" key decides, not its content: even an empty list or null keeps
    // "skill_ids" from being read.
    QTest::newRow("explicit empty skills beat skill_ids")
        << QByteArray(R"({"skills":[],"skill_ids":["a"]})") << QStringList();
    QTest::newRow("null skills beat skill_ids") << QByteArray(R"({"skills":null,"skill_ids":["a"]})") << QStringList();
    // Of four entries two remain: " a " is trimmed to "a", the empty text and null are dropped,
    // and the order is kept.
    QTest::newRow("older ids trimmed, blanks and null dropped")
        << QByteArray(R"({"skill_ids":[" a ","",null,"b"]})") << QStringList{u"a"_s, u"b"_s};
    // A plain text in place of the list counts as no ids and raises no error, unlike the wrongly
    // typed flags tested further down.
    QTest::newRow("ids that are no list") << QByteArray(R"({"skill_ids":"a"})") << QStringList();
    // "x" falls out through "available" and "y" through "active". "z" carries neither flag and
    // counts as available; the 3 and the "w" are skipped without failing the read.
    QTest::newRow("unavailable skills dropped, non-objects ignored")
        << QByteArray(R"({"skills":[{"id":"x","available":false},{"id":"y","active":false},{"id":"z"},3,"w"]})")
        << QStringList{u"z"_s};
    // "active" is consulted when "available" is missing, so the false here has no effect.
    QTest::newRow("available wins over active")
        << QByteArray(R"({"skills":[{"id":"x","available":true,"active":false}]})") << QStringList{u"x"_s};
  }
  void skillListReading() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, ids);
    QCOMPARE(idsOf(permissionFrom(json.constData())), ids);
  }

  void olderSkillIdsAreSelectedAndAvailable() {
    const AgentExternalPermissionDto permission = permissionFrom(R"({"skill_ids":[" a "]})");
    QCOMPARE(permission.skills.size(), 1);
    // The older form carries no names, so the trimmed id also serves as the name.
    QCOMPARE(permission.skills[0].name, u"a"_s);
    QVERIFY(permission.skills[0].available);
    QVERIFY(permission.skills[0].selected);
    // "selected" falls back to "authorized", then to false.
    QVERIFY(permissionFrom(R"({"skills":[{"id":"a","authorized":true}]})").skills[0].selected);
    QVERIFY(!permissionFrom(R"({"skills":[{"id":"a"}]})").skills[0].selected);
  }

  void permissionFields() {
    const AgentExternalPermissionDto permission = permissionFrom(
        R"({"configured":true,"editable":true,"permission_mode":"full_access","permission_source":"override",
            "policy_version":7.9,"relationship_type":"friend","relationship_id":"r1","is_overridden":true,
            "has_basic_service_only":false})");
    QVERIFY(permission.configured && permission.editable && permission.overridden);
    QCOMPARE(permission.permissionMode, AgentPermissionMode::fullAccess);
    QCOMPARE(permission.permissionSource, AgentPermissionSource::override);
    // The fraction is cut off: 7.9 becomes 7, where rounding would give 8.
    QCOMPARE(permission.policyVersion, qint64(7));
    QCOMPARE(permission.relationshipId, u"r1"_s);
    // Modes are matched with regard to case, and an unknown one leaves the field unset without
    // failing the read.
    QVERIFY(!permissionFrom(R"({"permission_mode":"FULL_ACCESS"})").permissionMode);
    // A missing version stays unset and is not read as 0, so a later save can leave it out.
    QVERIFY(!permissionFrom(R"({})").policyVersion);
  }

  void agentConnectionId_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<QString>>("id");
    // A usable id is taken over exactly as sent, with its surrounding spaces; trimming decides
    // just whether it is blank.
    QTest::newRow("own key") << QByteArray(R"({"agent_connection_id":" c1 "})") << std::optional<QString>(u" c1 "_s);
    // A blank id falls back to "agent_id" for group conversations, and the number 7 becomes the
    // text "7".
    QTest::newRow("blank, group conversation")
        << QByteArray(R"({"agent_connection_id":" ","relationship_type":"group_conversation","agent_id":7})")
        << std::optional<QString>(u"7"_s);
    // The same fallback does not apply to a friend relationship, so the id stays unset.
    QTest::newRow("blank, friend") << QByteArray(
                                          R"({"agent_connection_id":"","relationship_type":"friend","agent_id":7})")
                                   << std::optional<QString>();
  }
  void agentConnectionId() {
    QFETCH(QByteArray, json);
    QFETCH(std::optional<QString>, id);
    QCOMPARE(permissionFrom(json.constData()).agentConnectionId, id);
  }

  void wronglyTypedValuesFailTheRead_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("flag as text") << QByteArray(R"({"editable":"true"})");
    QTest::newRow("version as text") << QByteArray(R"({"policy_version":"3"})");
    // This field must be a boolean when it is present; the number 1 is not converted.
    QTest::newRow("dropped flag still checked") << QByteArray(R"({"has_basic_service_only":1})");
    QTest::newRow("skill flag") << QByteArray(R"({"skills":[{"id":"a","selected":"yes"}]})");
  }
  void wronglyTypedValuesFailTheRead() {
    QFETCH(QByteArray, json);
    // Values are not coerced: "true" is no boolean and "3" is no number, and one wrong flag within
    // a skill fails the whole permission.
    QVERIFY_THROWS_EXCEPTION(TypeError, permissionFrom(json.constData()));
  }

  void saveRequestBodies() {
    // The ids go in as b, a and come out as a, b, so the same selection gives the same body
    // whatever order it was made in.
    const JsonObject limited =
        AgentPermissionSaveRequest::skillLimited(u"permission-1"_s, 4, {u"b"_s, u"a"_s}).toJson();
    // Comparing the text also pins down the order of the keys, which a comparison of objects would
    // not.
    QCOMPARE(
        QString::fromUtf8(toJsonText(JsonValue(limited))),
        uR"({"permission_mode":"skill_limited","skill_ids":["a","b"],"full_access_confirmed":false,"idempotency_key":"permission-1","policy_version":4})"_s);
    // Without a version the key is left out and not sent as null. Full access sends an empty skill
    // list together with the confirmation flag.
    const JsonObject full = AgentPermissionSaveRequest::fullAccess(u"permission-2"_s, std::nullopt).toJson();
    QCOMPARE(
        QString::fromUtf8(toJsonText(JsonValue(full))),
        uR"({"permission_mode":"full_access","skill_ids":[],"full_access_confirmed":true,"idempotency_key":"permission-2"})"_s);
  }

  // Every operation: method and path, with ids trimmed and percent-encoded.
  void everyOperationSpeaksItsEndpoint() {
    // Each {} in a scripted path stands for one variable segment. All answers carry an empty
    // object, which is enough because this test looks at the requests and not at the results.
    Fixture fixture;
    fixture.backend.script("GET", u"/api/v1/agents/{}/external-permission"_s,
                           ScriptedResponse::envelope(QJsonObject()));
    for (const char* method : {"GET", "PUT"}) {
      fixture.backend.script(method, u"/api/v1/agents/{}/external-permission"_s,
                             ScriptedResponse::envelope(QJsonObject()));
      fixture.backend.script(method, u"/api/v1/agent-relationships/{}/{}/permission"_s,
                             ScriptedResponse::envelope(QJsonObject()));
      fixture.backend.script(method,
                             u"/api/v1/agent-relationships/group_conversation/{}/agent_connection/{}/permission"_s,
                             ScriptedResponse::envelope(QJsonObject()));
    }
    fixture.backend.script("DELETE", u"/api/v1/agent-relationships/{}/{}/permission-override"_s,
                           ScriptedResponse::envelope(QJsonObject()));
    fixture.backend.script(
        "DELETE", u"/api/v1/agent-relationships/group_conversation/{}/agent_connection/{}/permission-override"_s,
        ScriptedResponse::envelope(QJsonObject()));
    fixture.backend.script("GET", u"/api/v1/agent-relationships/{}/{}/description"_s,
                           ScriptedResponse::envelope(QJsonObject()));
    fixture.backend.script("GET",
                           u"/api/v1/agent-relationships/group_conversation/{}/agent_connection/{}/description"_s,
                           ScriptedResponse::envelope(QJsonObject()));
    AgentExternalPermissionRepository& repository = *fixture.repository;
    const auto request = AgentPermissionSaveRequest::fullAccess(u"permission-1"_s, std::nullopt);
    // The id is trimmed to "a 1" first and encoded afterwards, giving a%201 in the path.
    runTask(repository.getDefaultPermission(u" a 1 "_s));
    runTask(repository.saveDefaultPermission(u" a 1 "_s, request));
    // The id is the first argument and the type the second, but the path has them the other way
    // round. Unencoded, the # would start a fragment and cut off the rest of the path.
    runTask(repository.getRelationshipPermission(u" r#1 "_s, u" friend "_s));
    runTask(repository.saveRelationshipPermission(u"r1"_s, u"friend"_s, request));
    runTask(repository.restoreRelationshipDefault(u"r1"_s, u"friend"_s));
    // The connection comes first here and the group conversation second, while the path starts
    // with the group. The ? has to become %3F, or it would begin a query.
    runTask(repository.getGroupConversationAgentPermission(u" c1 "_s, u" g?1 "_s));
    runTask(repository.saveGroupConversationAgentPermission(u"c1"_s, u"g1"_s, request));
    runTask(repository.restoreGroupConversationAgentDefault(u"c1"_s, u"g1"_s));
    // No type is passed for a description: the path expected below uses "friend".
    runTask(repository.getRelationshipDescription(u" r1 "_s));
    runTask(repository.getGroupConversationAgentDescription(u"c1"_s, u"g1"_s));

    QStringList seen;
    for (const RecordedRequest& recorded : fixture.backend.requests()) {
      seen << QString::fromLatin1(recorded.method) + u' ' + recorded.path;
      QVERIFY(recorded.header("Authorization").endsWith("token-1"));
      // The idempotency key travels in the request body, as the save bodies above show, and not in
      // a header.
      QVERIFY(recorded.header("Idempotency-Key").isEmpty());
      QVERIFY(!recorded.sealed);
    }
    // The backend records requests in the order they came, so this list must follow the calls
    // above one by one.
    QCOMPARE(seen,
             (QStringList{
                 u"GET /api/v1/agents/a%201/external-permission"_s,
                 u"PUT /api/v1/agents/a%201/external-permission"_s,
                 u"GET /api/v1/agent-relationships/friend/r%231/permission"_s,
                 u"PUT /api/v1/agent-relationships/friend/r1/permission"_s,
                 u"DELETE /api/v1/agent-relationships/friend/r1/permission-override"_s,
                 u"GET /api/v1/agent-relationships/group_conversation/g%3F1/agent_connection/c1/permission"_s,
                 u"PUT /api/v1/agent-relationships/group_conversation/g1/agent_connection/c1/permission"_s,
                 u"DELETE /api/v1/agent-relationships/group_conversation/g1/agent_connection/c1/permission-override"_s,
                 u"GET /api/v1/agent-relationships/friend/r1/description"_s,
                 u"GET /api/v1/agent-relationships/group_conversation/g1/agent_connection/c1/description"_s,
             }));
    // Request 1 is the PUT for the agent's default permission.
    QCOMPARE(bodyOf(fixture.backend.requests()[1]).value(u"full_access_confirmed"_s).toBool(), true);
  }

  // A path segment that would address another resource is refused before anything is sent.
  void unsafeSegmentsAreRefused_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("slash") << u"a/b"_s;
    // The spaces show that the check looks at the trimmed id: " . " becomes ".", which URL
    // handling would resolve away, just as ".." would climb one segment up.
    QTest::newRow("dot") << u" . "_s;
    QTest::newRow("dot dot") << u".."_s;
    // Trimmed to nothing, it would leave an empty segment in the path.
    QTest::newRow("blank") << u"  "_s;
  }
  void unsafeSegmentsAreRefused() {
    QFETCH(QString, id);
    Fixture fixture;
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(fixture.repository->getDefaultPermission(id)));
    // The bad value is passed as the relationship type here and as the connection id in the next
    // check, so segments other than the agent id are covered too.
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(fixture.repository->getRelationshipPermission(u"r1"_s, id)));
    QVERIFY_THROWS_EXCEPTION(ArgumentError,
                             runTask(fixture.repository->getGroupConversationAgentDescription(id, u"c1"_s)));
    // An empty record shows that the check comes before the network and not as an answer from the
    // backend.
    QVERIFY(fixture.backend.requests().isEmpty());
  }

  void refusals_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("resume");
    // A refusal without a message gets the repository's own text.
    QTest::newRow("2027 without message")
        << QByteArray(R"({"code":2027,"data":{}})") << qint64(2027) << u"权限接口返回业务错误"_s << false;
    // The permission was saved although the call is refused. The resume failure in the exception
    // tells the caller so, and saving again is not the way to react to it.
    QTest::newRow("2028 with resume failure")
        << QByteArray(
               R"({"code":2028,"message":"续办失败","data":{"permission_saved":true,"resume_status":"retryable_failed","resume_action_id":"x"}})")
        << qint64(2028) << u"续办失败"_s << true;
  }
  void refusals() {
    QFETCH(QByteArray, answer);
    QFETCH(qint64, code);
    QFETCH(QString, message);
    QFETCH(bool, resume);
    Fixture fixture;
    // The body is given as raw bytes, because one row needs an answer that has no "message" key at
    // all.
    ScriptedResponse response;
    response.body = answer;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    fixture.backend.script("PUT", u"/api/v1/agents/{}/external-permission"_s, response);
    // The task must end in a refusal; a normal return would make refusalOf() throw.
    const AgentExternalPermissionApiException refusal = refusalOf(fixture.repository->saveDefaultPermission(
        u"a1"_s, AgentPermissionSaveRequest::skillLimited(u"k"_s, std::nullopt, {})));
    QCOMPARE(refusal.code(), code);
    QCOMPARE(refusal.message(), message);
    QCOMPARE(refusal.resumeFailure().has_value(), resume);
    // The details may be read only when the row expects them, since the optional is empty
    // otherwise.
    if (resume) {
      QVERIFY(refusal.resumeFailure()->permissionSaved);
      QCOMPARE(refusal.resumeFailure()->resumeStatus, u"retryable_failed"_s);
    }
    QCOMPARE(refusal.toString(), u"AgentExternalPermissionApiException(code: "_s + QString::number(code) +
                                     u", message: "_s + message + u")"_s);
  }

  void answersWithoutCodeSucceedAndBadBodiesFail() {
    Fixture fixture;
    ScriptedResponse noCode;
    // A missing "code" counts as success, so the data is read as usual.
    noCode.body = R"({"data":{"editable":true}})";
    // Every answer in this test is scripted for one use, so each call below meets the one set just
    // before it.
    fixture.backend.scriptOnce("GET", u"/api/v1/agents/{}/external-permission"_s, noCode);
    QVERIFY(runTask(fixture.repository->getDefaultPermission(u"a1"_s)).editable);

    ScriptedResponse listBody;
    // A body that is valid JSON but not an object cannot hold the code and data.
    listBody.body = "[]";
    fixture.backend.scriptOnce("GET", u"/api/v1/agents/{}/external-permission"_s, listBody);
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(fixture.repository->getDefaultPermission(u"a1"_s)));
    ScriptedResponse textCode;
    // The code must be a number: the text "0" is rejected and not read as success.
    textCode.body = R"({"code":"0","data":{}})";
    fixture.backend.scriptOnce("GET", u"/api/v1/agents/{}/external-permission"_s, textCode);
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(fixture.repository->getDefaultPermission(u"a1"_s)));
    // A transport failure reaches the caller as the HTTP layer's own error.
    fixture.backend.scriptOnce("GET", u"/api/v1/agents/{}/external-permission"_s,
                               ScriptedResponse::envelope(QJsonObject(), 2028, u"x"_s, 500));
    // The answer combines HTTP status 500 with business code 2028, and the HTTP status wins: the
    // body is not turned into a refusal.
    QVERIFY_THROWS_EXCEPTION(HttpTransportError, runTask(fixture.repository->getDefaultPermission(u"a1"_s)));
  }

  void descriptionReads() {
    Fixture fixture;
    const QString path = u"/api/v1/agent-relationships/{}/{}/description"_s;
    fixture.backend.scriptOnce("GET", path, ScriptedResponse::envelope(QJsonObject{{u"description"_s, u"帮你记账"_s}}));
    const AgentDescriptionDto plain = runTask(fixture.repository->getRelationshipDescription(u"r1"_s));
    QCOMPARE(plain.description, u"帮你记账"_s);
    // The answer gave no limit, so 200 is the default.
    QCOMPARE(plain.maxLength, qint64(200));
    fixture.backend.scriptOnce("GET", path, ScriptedResponse::envelope(QJsonObject{{u"description_max_length"_s, 0}}));
    // A 0 from the server is kept. Treating it as missing would bring back the 200.
    QCOMPARE(runTask(fixture.repository->getRelationshipDescription(u"r1"_s)).maxLength, qint64(0));
    ScriptedResponse refused;
    refused.body = R"({"code":1004})";
    fixture.backend.scriptOnce("GET", path, refused);
    const AgentExternalPermissionApiException refusal =
        refusalOf(fixture.repository->getRelationshipDescription(u"r1"_s));
    // Descriptions have a fallback text of their own, different from the one used for permissions.
    QCOMPARE(refusal.message(), u"Agent 简介接口返回业务错误"_s);
    QVERIFY(!refusal.resumeFailure());
    // The flag that allows editing is checked as strictly as the permission flags: "yes" is no
    // boolean.
    fixture.backend.scriptOnce("GET", path,
                               ScriptedResponse::envelope(QJsonObject{{u"can_edit_description"_s, u"yes"_s}}));
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(fixture.repository->getRelationshipDescription(u"r1"_s)));
  }

  // The local backend keeps what is saved and checks the body as the server does.
  void fakeServerRoundTrip() {
    // Unlike the scripted tests, this one works on state that the fake server keeps between calls,
    // so the steps build on each other and cannot be reordered.
    Fixture fixture;
    FakeAgentPermissionsServer server(&fixture.backend);
    server.setAgent(u"a1"_s, {FakeAgentPermissionsServer::skill(u"s1"_s, u"笔记"_s, u""_s),
                              FakeAgentPermissionsServer::skill(u"s2"_s, u"待办"_s, u""_s)});
    server.addRelationship(u"friend"_s, u"r1"_s, u"a1"_s, true);
    AgentExternalPermissionRepository& repository = *fixture.repository;
    const AgentExternalPermissionDto loaded = runTask(repository.getDefaultPermission(u"a1"_s));
    // Both skills are listed in the order in which they were given to the agent; the indexes used
    // below rely on this.
    QCOMPARE(idsOf(loaded), (QStringList{u"s1"_s, u"s2"_s}));
    // Sends back the version just loaded, which is what lets the server accept the save.
    const AgentExternalPermissionDto saved = runTask(repository.saveDefaultPermission(
        u"a1"_s, AgentPermissionSaveRequest::skillLimited(u"k1"_s, loaded.policyVersion, {u"s2"_s})));
    // A limited save keeps the unselected skill in the list and changes just its selected flag.
    QVERIFY(saved.skills[1].selected && !saved.skills[0].selected);
    // The version moved on: saving with the old one is refused.
    QCOMPARE(refusalOf(repository.saveDefaultPermission(
                           u"a1"_s, AgentPermissionSaveRequest::fullAccess(u"k2"_s, loaded.policyVersion)))
                 .code(),
             qint64(FakeAgentPermissionsServer::kStaleVersionCode));
    // No version is sent for this first override, and the server accepts that. The fresh key k3
    // keeps it distinct from the earlier saves.
    const AgentExternalPermissionDto overridden = runTask(repository.saveRelationshipPermission(
        u"r1"_s, u"friend"_s, AgentPermissionSaveRequest::fullAccess(u"k3"_s, std::nullopt)));
    QVERIFY(overridden.overridden);
    QCOMPARE(overridden.permissionMode, AgentPermissionMode::fullAccess);
    // Removing the override brings back the agent's default. That is skill limited since the first
    // save, because the full access attempt with k2 was refused.
    const AgentExternalPermissionDto restored = runTask(repository.restoreRelationshipDefault(u"r1"_s, u"friend"_s));
    QVERIFY(!restored.overridden);
    QCOMPARE(restored.permissionMode, AgentPermissionMode::skillLimited);
  }
};

// No widgets are used here, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(AgentExternalPermissionRepositoryTest)
#include "tst_agent_external_permission_repository.moc"
