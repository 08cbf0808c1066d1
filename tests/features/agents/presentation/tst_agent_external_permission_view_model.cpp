/*
 * Checks the view model for an agent's external permission together with its gateway and
 * repository, over a fake HTTP backend. A test builds a Fixture, scripts one-off answers where it
 * needs them, and asks the fixture for a model, which is loaded before it is handed over. The
 * backend records the requests, so tests can compare the model's state as well as the JSON that
 * was sent. An answer must be scripted before the call that uses it; without one, the fake
 * permissions server answers.
 */
#include <QtTest>

#include "core/network/http_client_factory.h"
#include "fake_agent_permissions_server.h"
#include "fake_backend.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/providers/agent_external_permission_view_model.h"
#include "features/agents/presentation/providers/repository_agent_external_permission_gateway.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kDefaultPath = u"/api/v1/agents/{}/external-permission"_s;
const QString kFriendPath = u"/api/v1/agent-relationships/{}/{}/permission"_s;

// The code is 2028 in either case, so only permission_saved tells whether the permission itself
// was stored before the resumed operation failed.
ScriptedResponse resumeFailure(bool saved, const QString& status) {
  return ScriptedResponse::envelope(QJsonObject{{u"permission_saved"_s, saved}, {u"resume_status"_s, status}}, 2028,
                                    u"原操作续办失败"_s);
}

// The fake backend with one agent (two Skills) and a friend relationship of it, and a gateway over it.
struct Fixture {
  // The backend is started before its protection and base URL are read, and the test deployment is
  // set before the repository is created. Agent a1 starts limited to s1 of its Skills s1 and s2;
  // the server lets r1 be edited but not r2.
  Fixture() {
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    server = new FakeAgentPermissionsServer(&backend, nullptr, &backend);
    server->setAgent(u"a1"_s,
                     {FakeAgentPermissionsServer::skill(u"s1"_s, u"笔记"_s, u"整理"_s),
                      FakeAgentPermissionsServer::skill(u"s2"_s, u"待办"_s, QString())},
                     u"skill_limited"_s, {u"s1"_s});
    server->addRelationship(u"friend"_s, u"r1"_s, u"a1"_s, true);
    server->addRelationship(u"friend"_s, u"r2"_s, u"a1"_s, false);
    gateway = std::make_shared<RepositoryAgentExternalPermissionGateway>(
        AgentExternalPermissionRepository::create(u"token"_s, backend.baseUrl()));
  }

  // Runs load() to its end before returning, so callers see a settled state. The models of one
  // fixture share its gateway, and with it the resume failures it remembers.
  std::unique_ptr<AgentExternalPermissionViewModel> viewModel(AgentPermissionTarget target, bool readOnly = false) {
    auto model = std::make_unique<AgentExternalPermissionViewModel>(readOnly, gateway, std::move(target));
    runTask(model->load());
    return model;
  }

  int putsTo(const QString& fragment) const {
    int count = 0;
    for (const auto& request : backend.requests()) count += request.method == "PUT" && request.path.contains(fragment);
    return count;
  }

  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  FakeAgentPermissionsServer* server = nullptr;
  std::shared_ptr<RepositoryAgentExternalPermissionGateway> gateway;
};

}  // namespace

class AgentExternalPermissionViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The kind column picks the target: 0 is the default policy, 1 the editable relationship r1, 2
  // the relationship r2 that the server does not let the user edit. A relationship's title offers
  // editing only when both the page and the server allow it; the last two rows each take away one
  // of them.
  void titles_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("title");
    QTest::newRow("default, read-only") << 0 << true << u"对外权限"_s;
    QTest::newRow("friend, editable") << 1 << false << u"修改权限"_s;
    QTest::newRow("friend, read-only page") << 1 << true << u"权限"_s;
    QTest::newRow("friend, not editable by the server") << 2 << false << u"权限"_s;
  }
  void titles() {
    QFETCH(int, kind);
    QFETCH(bool, readOnly);
    QFETCH(QString, title);
    Fixture fixture;
    const AgentPermissionTarget target = kind == 0   ? AgentPermissionTarget::defaultPolicy(u"a1"_s)
                                         : kind == 1 ? AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s)
                                                     : AgentPermissionTarget::relationship(u"friend"_s, u"r2"_s);
    QCOMPARE(fixture.viewModel(target, readOnly)->pageTitle(), title);
  }

  void loadSelectsTheSelectedAvailableSkills() {
    Fixture fixture;
    ScriptedResponse answer = ScriptedResponse::envelope(
        QJsonObject{{u"editable"_s, true},
                    {u"skills"_s, QJsonArray{QJsonObject{{u"id"_s, u"x"_s}, {u"selected"_s, true}},
                                             QJsonObject{{u"id"_s, u"y"_s}, {u"selected"_s, false}}}}});
    fixture.backend.scriptOnce("GET", kDefaultPath, answer);
    const auto model = fixture.viewModel(AgentPermissionTarget::defaultPolicy(u"a1"_s));
    // No mode in the answer shows "按 Skill 开放".
    QCOMPARE(model->state().mode, AgentPermissionMode::skillLimited);
    QCOMPARE(model->state().selectedSkillIds, QSet<QString>{u"x"_s});
    QVERIFY(!model->state().loading);
  }

  // The loaded set is {s1}, and full access must keep it: toggling s2 goes back to skillLimited,
  // and toggling it again has to end at {s1}. Had full access emptied the set, the two toggles
  // would end at an empty one.
  void toggleTwiceRestoresTheSelection() {
    Fixture fixture;
    const auto model = fixture.viewModel(AgentPermissionTarget::defaultPolicy(u"a1"_s));
    const QSet<QString> before = model->state().selectedSkillIds;
    model->selectFullAccess();
    model->toggleSkill(u"s2"_s);
    QCOMPARE(model->state().mode, AgentPermissionMode::skillLimited);
    model->toggleSkill(u"s2"_s);
    QCOMPARE(model->state().selectedSkillIds, before);
    QVERIFY(!model->state().saved);
    QCOMPARE(fixture.putsTo(u"a1"_s), 0);
  }

  // The selection is a QSet, which has no fixed order, so the ids must be sorted for the array to
  // compare equal on each run.
  void skillLimitedSaveSendsSortedIdsAndTheLoadedVersion() {
    Fixture fixture;
    const auto model = fixture.viewModel(AgentPermissionTarget::defaultPolicy(u"a1"_s));
    model->toggleSkill(u"s2"_s);  // s1 and s2 now
    runTask(model->saveSkillLimited(u"permission-7"_s));
    const RecordedRequest put = fixture.backend.requests().last();
    const QJsonObject body = put.json().toObject();
    QCOMPARE(body.value(u"skill_ids"_s).toArray(), (QJsonArray{u"s1"_s, u"s2"_s}));
    // The default of true makes a missing field fail here, where a plain toBool() would read it as
    // the expected false.
    QCOMPARE(body.value(u"full_access_confirmed"_s).toBool(true), false);
    QCOMPARE(body.value(u"policy_version"_s).toInt(), 1);
    QCOMPARE(body.value(u"idempotency_key"_s).toString(), u"permission-7"_s);
    QVERIFY(model->state().saved);
    QVERIFY(!model->state().saving);
  }

  // The scripted load has no version, and the save must then omit the field instead of sending 0.
  // The test asks contains() because toInt() gives 0 for a missing field as well as for a real
  // zero.
  void versionIsLeftOutWhenNotLoaded() {
    Fixture fixture;
    fixture.backend.scriptOnce("GET", kDefaultPath, ScriptedResponse::envelope(QJsonObject{{u"editable"_s, true}}));
    const auto model = fixture.viewModel(AgentPermissionTarget::defaultPolicy(u"a1"_s));
    runTask(model->confirmFullAccess(u"permission-1"_s));
    const QJsonObject body = fixture.backend.requests().last().json().toObject();
    QVERIFY(!body.contains(u"policy_version"_s));
    QCOMPARE(body.value(u"full_access_confirmed"_s).toBool(), true);
    QCOMPARE(model->state().mode, AgentPermissionMode::fullAccess);
  }

  // A 2028 answer whose permission was saved shows the resume notice and no error; a later failure of the same
  // target shows its own error, and a later success forgets the failure.
  void resumeFailureBelongsToItsAnswer() {
    // The order of the four saves is part of the test: the first leaves the failure that the
    // second and third must not show as a notice and that the fourth must remove.
    Fixture fixture;
    const AgentPermissionTarget target = AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s);
    const auto model = fixture.viewModel(target);
    fixture.backend.scriptOnce("PUT", kFriendPath, resumeFailure(true, u"retryable_failed"_s));
    runTask(model->saveSkillLimited(u"k1"_s));
    QVERIFY(!model->state().errorMessage);
    QCOMPARE(model->state().pendingResumeMessage(), u"权限已保存，原操作续办失败，可回到通知继续处理。"_s);
    QVERIFY(!model->state().saved);
    QVERIFY(fixture.gateway->pendingResumeFailureFor(target));

    fixture.backend.scriptOnce("PUT", kFriendPath, ScriptedResponse::envelope(QJsonObject(), 4100, u"保存失败"_s));
    runTask(model->saveSkillLimited(u"k2"_s));
    QCOMPARE(model->state().errorMessage, u"保存失败"_s);
    QVERIFY(!model->state().pendingResumeMessage());
    // The gateway still remembers the failure until a save of the target succeeds.
    QVERIFY(fixture.gateway->pendingResumeFailureFor(target));

    // The code is that of the first answer, but with permission_saved false it counts as an
    // ordinary failure: the server's message becomes the error.
    fixture.backend.scriptOnce("PUT", kFriendPath, resumeFailure(false, u"retryable_failed"_s));
    runTask(model->saveSkillLimited(u"k3"_s));
    QCOMPARE(model->state().errorMessage, u"原操作续办失败"_s);
    QVERIFY(!model->state().pendingResumeMessage());

    // No answer is scripted now, so the fake server handles the save and it succeeds.
    runTask(model->saveSkillLimited(u"k4"_s));
    QVERIFY(model->state().saved);
    QVERIFY(!fixture.gateway->pendingResumeFailureFor(target));
    QVERIFY(!fixture.gateway->pendingResumeFailureFor(AgentPermissionTarget::relationship(u"friend"_s, u" r1"_s)));
  }

  // Ids go into the key as given, so ids that differ only in spaces remain different targets. For
  // a group the key starts with "group" while relationshipType is "group_conversation", so the
  // prefix is not a copy of the type.
  void gatewayKeysHoldIdsUntrimmed() {
    QCOMPARE(AgentPermissionTarget::defaultPolicy(u" a "_s).key(), u"default: a "_s);
    QCOMPARE(AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s).key(), u"relationship:friend:r1"_s);
    const AgentPermissionTarget group = AgentPermissionTarget::groupConversationAgent(u"c1"_s, u"g1"_s);
    QCOMPARE(group.key(), u"group:c1:g1"_s);
    QCOMPARE(group.relationshipType, u"group_conversation"_s);
    QCOMPARE(group.agentId, u"g1"_s);
  }

  // The server lets r1 be edited, so the refusal comes from the page's own read-only flag. It is
  // reported as an error message, and no PUT may leave.
  void readOnlyAttemptsSendNothing() {
    Fixture fixture;
    const auto model = fixture.viewModel(AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s), true);
    runTask(model->saveSkillLimited(u"k"_s));
    QCOMPARE(model->state().errorMessage, u"当前用户只能查看权限。"_s);
    runTask(model->restoreDefault());
    QCOMPARE(model->state().errorMessage, u"当前用户只能查看权限。"_s);
    QCOMPARE(fixture.putsTo(u"r1"_s), 0);
    QVERIFY(!model->canSave());
  }

  // This target names no agent, so load() ends with a message before it sends a request, and the
  // permission is the empty one. The empty request list also shows that the fixture itself sends
  // nothing.
  void legacyGroupTargetIsRefusedWithoutRequest() {
    Fixture fixture;
    const auto model = fixture.viewModel(AgentPermissionTarget::relationship(u"group"_s, u"c1"_s));
    QCOMPARE(model->state().errorMessage, u"群聊权限需要先请选择目标 Agent。"_s);
    QCOMPARE(model->state().permission, AgentExternalPermissionDto::empty());
    QVERIFY(fixture.backend.requests().isEmpty());
  }

  void loadFailureShowsTheServersMessage() {
    Fixture fixture;
    const auto model = fixture.viewModel(AgentPermissionTarget::defaultPolicy(u"missing"_s));
    QCOMPARE(model->state().errorMessage, u"智能体不存在"_s);
    QVERIFY(!model->state().loading);
    QVERIFY(!model->isEditable());
  }

  void restoreDefault() {
    Fixture fixture;
    fixture.server->overrideRelationship(u"friend"_s, u"r1"_s, u"full_access"_s, {});
    const auto model = fixture.viewModel(AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s));
    QVERIFY(model->canRestoreDefault());
    QCOMPARE(model->state().mode, AgentPermissionMode::fullAccess);
    runTask(model->restoreDefault());
    QVERIFY(model->state().saved);
    QVERIFY(!model->state().permission->overridden);
    // The default policy offers no restore, even when the server calls it overridden.
    fixture.backend.scriptOnce(
        "GET", kDefaultPath,
        ScriptedResponse::envelope(QJsonObject{{u"editable"_s, true}, {u"is_overridden"_s, true}}));
    QVERIFY(!fixture.viewModel(AgentPermissionTarget::defaultPolicy(u"a1"_s))->canRestoreDefault());
  }

  void idempotencyKeyIsTimeInMicroseconds() {
    const QString key = AgentExternalPermissionViewModel::newIdempotencyKey();
    QVERIFY(key.startsWith(u"permission-"_s));
    // The prefix has 11 characters, so the digits start at index 11. Divided by 1000 they are
    // milliseconds, which must lie within one minute of the clock. Text that is no number reads as
    // 0 and fails.
    const qint64 micros = key.mid(11).toLongLong();
    QVERIFY(qAbs(micros / 1000 - QDateTime::currentMSecsSinceEpoch()) < 60'000);
  }
};

QTEST_MAIN(AgentExternalPermissionViewModelTest)
#include "tst_agent_external_permission_view_model.moc"
