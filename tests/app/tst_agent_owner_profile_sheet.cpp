/*
 * Tests the sheet an owner sees for an agent against fake servers: renaming, avatar saving,
 * permission summaries, detail loading, unbinding, opening the chat and withdrawing a publication.
 * OwnAgentHome signs in a user who owns the agent a1 and passes changes from the fake agents
 * server on to the friends server, so the two agree. A typical test waits for ready(), opens the
 * sheet, waits for settled(), scripts a failure where it needs one, then drives the sheet and
 * compares toasts, requests and state.
 */
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "app/src/home/agent_owner_profile_sheet.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agent_permissions_server.h"
#include "fake_agent_public_space.h"
#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_publication_entry_row.h"
#include "features/agents/presentation/profiles/agent_profile_page.h"
#include "features/agents/presentation/widgets/agent_nickname_edit_dialog.h"
#include "features/agents/presentation/widgets/agent_nickname_input.h"
#include "home_test_fixture.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/v4_icon_button.h"

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;

namespace {

const QString kAgentPath = QStringLiteral("/api/v1/agents/a1");
// A failure given once on the route's pattern: later requests reach the fake server's handler again.
const QString kAgentRoute = QStringLiteral("/api/v1/agents/{}");

// An agent as the friends server lists it, with the owner and the relationship fixed to the
// signed-in "me".
QJsonObject ownAgent(const QString& id, const QString& name, const QString& remark = QString()) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("display_name"), name},
                     {QStringLiteral("remark"), remark},
                     {QStringLiteral("source"), QStringLiteral("codex")},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("owner_user_id"), QStringLiteral("me")},
                     {QStringLiteral("relationship_status"), QStringLiteral("owner")}};
}

// The id doubles as the name, since the summaries tested here depend on how many skills are
// selected and not on what they are called.
QJsonObject skill(const QString& id, bool selected) {
  return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}, {QStringLiteral("selected"), selected}};
}

// A body that is not a JSON object gives an empty object, so a field looked up in it is simply
// absent.
QJsonObject bodyOf(const RecordedRequest& request) { return request.plainJson().toObject(); }

// a1 in the public space, the signed-in user's own agent, published.
void publishOwnAgent(FakeAgentPublicSpace& space) {
  FakeAgentPublicSpace::Agent own;
  own.id = QStringLiteral("a1");
  own.displayName = QStringLiteral("助手");
  own.ownerUserId = QStringLiteral("me");
  own.owned = true;
  own.publication = QStringLiteral("published");
  space.addAgent(own);
}

// A signed-in "me" owning the agent a1 ("助手", nicknamed "小助"), its sheet embedded in the wide contacts pane.
struct OwnAgentHome {
  // The servers are filled before startHome, so the home's first load already finds the agent. It
  // is entered twice, as a connection on the agents server and as an own agent on the friends
  // server.
  OwnAgentHome() {
    QJsonObject connection = FakeAgentsServer::connection(QStringLiteral("a1"), QStringLiteral("助手"));
    connection.insert(QStringLiteral("remark"), QStringLiteral("小助"));
    fixture.agents.addConnection(connection);
    fixture.friends.addOwnAgent(ownAgent(QStringLiteral("a1"), QStringLiteral("助手"), QStringLiteral("小助")));
    permissions.setAgent(QStringLiteral("a1"), {});
    // Carries a change or an unbinding on the agents server over to the friends server; otherwise
    // a later contacts load would bring back the old remark or the removed agent.
    fixture.agents.setOnChanged(
        [this](const QJsonObject& changed) { fixture.friends.updateOwnAgentFromConnection(changed); });
    fixture.agents.setOnUnbound([this](const QString& id) { fixture.friends.removeOwnAgent(id); });
    home = fixture.startHome(QStringLiteral("T1"));
  }
  // Must succeed before openSheet, which dereferences the agent it looks up.
  bool ready() {
    return waitUntil([&] {
      return home->serverState().agentById(QStringLiteral("a1")) && !home->serverState().isLoadingServerState();
    });
  }
  // The caller owns the sheet, which points to the home and to this object's counter. A local
  // sheet declared after its OwnAgentHome is destroyed first, as it has to be.
  std::unique_ptr<AgentOwnerProfileSheet> openSheet() {
    auto sheet = std::make_unique<AgentOwnerProfileSheet>(
        home.get(), *home->serverState().agentById(QStringLiteral("a1")), false, [this] { ++returnedToNotifications; });
    return sheet;
  }
  // The sheet's first detail and permission loads are done.
  static bool settled(AgentOwnerProfileSheet& sheet) {
    // Both conditions are needed: a load still running could disturb request counts or use up a
    // response scripted for a later step.
    return waitUntil([&] { return sheet.connectionDetail() && !sheet.isPermissionLoading(); });
  }
  int requestsTo(const QString& method, const QString& path) const {
    int count = 0;
    for (const RecordedRequest& request : fixture.backend.requests()) {
      // The whole path is compared, so a GET of a1/external-permission does not count as a GET of
      // a1.
      count += request.method == method.toUtf8() && request.path == path ? 1 : 0;
    }
    return count;
  }
  // Comes first because the permissions server and the home are built over it. In destruction the
  // home goes before the servers it talks to.
  HomeFixture fixture;
  FakeAgentPermissionsServer permissions{&fixture.backend, &fixture.agents};
  std::unique_ptr<HomeScreenState> home;
  int returnedToNotifications = 0;
};

}  // namespace

// Tests that need a home build their own, so no server state carries over between them. The
// appearance is process-wide, which is why pictures() sets the light theme again at its end.
class TestAgentOwnerProfileSheet : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A changed nickname is saved as the remark and toasted; the same nickname after trimming sends nothing.
  void renamingSavesOnlyAChange() {
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    // Attached after the first loads have settled, so it records the toasts of the saves below.
    QSignalSpy toasts(sheet.get(), &AgentOwnerProfileSheet::toastShown);

    runTask(sheet->applyEditedNickname(QStringLiteral("  小助 ")));
    QCOMPARE(shown.requestsTo(QStringLiteral("PATCH"), kAgentPath), 0);
    QCOMPARE(toasts.count(), 0);

    runTask(sheet->applyEditedNickname(QStringLiteral(" 编程助手 ")));
    // The lookup is by path alone, so requests with other methods can be in the list; the PATCH is
    // read as its last entry.
    const QList<RecordedRequest> patches = shown.fixture.backend.requestsTo(kAgentPath);
    QCOMPARE(shown.requestsTo(QStringLiteral("PATCH"), kAgentPath), 1);
    const QJsonObject body = bodyOf(patches.last());
    QCOMPARE(body.value(QStringLiteral("remark")).toString(), QStringLiteral("编程助手"));
    // An avatar that was not changed is left out of the body rather than sent along.
    QVERIFY(!body.contains(QStringLiteral("avatar_url")));
    QCOMPARE(toasts.last().first().toString(), QStringLiteral("智能体资料已保存"));
    QCOMPARE(sheet->remark(), QStringLiteral("编程助手"));
    QVERIFY(!sheet->isSaving());
    // The new remark has to reach the home's state as well, not just the sheet's own field.
    QCOMPARE(shown.home->serverState().agentById(QStringLiteral("a1"))->remark, QStringLiteral("编程助手"));
    // Saving again the name the server confirmed is no change either.
    runTask(sheet->applyEditedNickname(QStringLiteral("编程助手")));
    QCOMPARE(shown.requestsTo(QStringLiteral("PATCH"), kAgentPath), 1);
  }

  // The sheet's nickname button opens the nickname dialog with the current remark; saving it sends the remark.
  void nicknameButtonOpensTheDialog() {
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    QWidget window;
    window.resize(480, 900);
    // The dialog is looked up in this layer, so the window needs it before the button is clicked.
    auto* overlay = new OverlayLayer(&window);
    // The window owns this sheet as its child. Because window is declared after shown, the sheet
    // is destroyed before the home it points to.
    auto* sheet = new AgentOwnerProfileSheet(
        shown.home.get(), *shown.home->serverState().agentById(QStringLiteral("a1")), false, {}, &window);
    sheet->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(OwnAgentHome::settled(*sheet));
    auto* edit = sheet->findChild<V4IconButton*>(QStringLiteral("agentOwnerNicknameButton"));
    QVERIFY(edit && edit->isEnabled());
    QTest::mouseClick(edit, Qt::LeftButton);
    QPointer<AgentNicknameEditDialog> dialog;
    // Polled, so the test does not depend on the dialog existing by the time the click returns.
    QVERIFY(waitUntil([&] {
      dialog = overlay->findChild<AgentNicknameEditDialog*>(QStringLiteral("agentNicknameEditDialog"));
      return !dialog.isNull();
    }));
    QCOMPARE(dialog->input()->lineEdit()->text(), QStringLiteral("小助"));
    dialog->input()->lineEdit()->setText(QStringLiteral("阅读助手"));
    dialog->submit();
    // Waits for the end of the save as well as for the request: the server records the PATCH
    // before the sheet has handled its answer, and the agent checked below is updated from the
    // finished save.
    QVERIFY(
        waitUntil([&] { return shown.requestsTo(QStringLiteral("PATCH"), kAgentPath) == 1 && !sheet->isSaving(); }));
    QCOMPARE(bodyOf(shown.fixture.backend.requestsTo(kAgentPath).last()).value(QStringLiteral("remark")).toString(),
             QStringLiteral("阅读助手"));
    // The contact name must be the new remark, not the display name 助手.
    QCOMPARE(sheet->agent().contactName(), QStringLiteral("阅读助手"));
  }

  // A failed save keeps the edited remark and says so.
  void aFailedSaveKeepsTheEditedRemark() {
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    QSignalSpy toasts(sheet.get(), &AgentOwnerProfileSheet::toastShown);
    shown.fixture.backend.scriptOnce("PATCH", kAgentRoute,
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    runTask(sheet->applyEditedNickname(QStringLiteral("新名字")));
    QCOMPARE(toasts.last().first().toString(), QStringLiteral("智能体资料保存失败，请稍后重试"));
    QCOMPARE(sheet->remark(), QStringLiteral("新名字"));
    // The flag must be cleared on the failure path too; left set, it would report a save that is
    // no longer running.
    QVERIFY(!sheet->isSaving());
  }

  // After an avatar change the next nickname save sends the avatar again: it differs from the one the sheet
  // opened with. A failed avatar save keeps the uploaded address as the working one.
  void aNicknameSaveAfterAnAvatarChangeSendsTheAvatar() {
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    QSignalSpy toasts(sheet.get(), &AgentOwnerProfileSheet::toastShown);
    shown.fixture.backend.scriptOnce("PATCH", kAgentRoute,
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    // The blanks around the address test that it is trimmed before use. The task's result is false
    // because the PATCH is refused.
    QVERIFY(!runTask(sheet->saveUploadedAvatar(QStringLiteral(" https://cdn.t.test/a1.png "))));
    QCOMPARE(toasts.last().first().toString(), QStringLiteral("智能体头像保存失败，请稍后重试"));
    QCOMPARE(sheet->workingAvatarUrl(), QStringLiteral("https://cdn.t.test/a1.png"));

    // No failure is scripted for this PATCH, so it reaches the fake server, carrying the avatar
    // that the first one failed to store.
    runTask(sheet->applyEditedNickname(QStringLiteral("画图助手")));
    const QJsonObject body = bodyOf(shown.fixture.backend.requestsTo(kAgentPath).last());
    QCOMPARE(body.value(QStringLiteral("remark")).toString(), QStringLiteral("画图助手"));
    QCOMPARE(body.value(QStringLiteral("avatar_url")).toString(), QStringLiteral("https://cdn.t.test/a1.png"));
    QCOMPARE(toasts.last().first().toString(), QStringLiteral("智能体资料已保存"));
  }

  // Each row pairs a permission answer with the expected summary and with whether that summary
  // counts as unconfigured. Full access shows no skill count even with a skill selected; limited
  // access adds a count only when it is above zero.
  void permissionSummary_data() {
    QTest::addColumn<QJsonObject>("permission");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("warning");
    QTest::newRow("not configured") << QJsonObject{{QStringLiteral("configured"), false}} << QStringLiteral("未配置")
                                    << true;
    QTest::newRow("full access with selected skills")
        << QJsonObject{{QStringLiteral("configured"), true},
                       {QStringLiteral("permission_mode"), QStringLiteral("full_access")},
                       {QStringLiteral("skills"), QJsonArray{skill(QStringLiteral("s1"), true)}}}
        << QStringLiteral("全权开放") << false;
    QTest::newRow("skills, none selected")
        << QJsonObject{{QStringLiteral("configured"), true},
                       {QStringLiteral("permission_mode"), QStringLiteral("skill_limited")},
                       {QStringLiteral("skills"), QJsonArray{skill(QStringLiteral("s1"), false)}}}
        << QStringLiteral("按 Skill 开放") << false;
    // s1 and s3 are selected and s2 is not, so the count is 2 although three skills are listed.
    QTest::newRow("skills, two selected")
        << QJsonObject{{QStringLiteral("configured"), true},
                       {QStringLiteral("permission_mode"), QStringLiteral("skill_limited")},
                       {QStringLiteral("skills"),
                        QJsonArray{skill(QStringLiteral("s1"), true), skill(QStringLiteral("s2"), false),
                                   skill(QStringLiteral("s3"), true)}}}
        << QStringLiteral("按 Skill 开放 · 已选 2 个") << false;
  }
  void permissionSummary() {
    QFETCH(QJsonObject, permission);
    QFETCH(QString, summary);
    QFETCH(bool, warning);
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    // Scripted before the sheet exists, because the sheet's first permission load has to receive
    // this answer.
    shown.fixture.backend.scriptOnce("GET", kAgentPath + QStringLiteral("/external-permission"),
                                     ScriptedResponse::envelope(permission));
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    QCOMPARE(sheet->permissionSummary(), summary);
    // The check works on the summary text itself, so it must be true for the unconfigured wording
    // and false for the other three.
    QCOMPARE(isUnconfiguredPermissionSummary(sheet->permissionSummary()), warning);
    // A failing reload keeps the permission known before.
    shown.fixture.backend.scriptOnce("GET", kAgentPath + QStringLiteral("/external-permission"),
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    runTask(sheet->loadDefaultPermission());
    QCOMPARE(sheet->permissionSummary(), summary);
  }

  // Two detail loads started together send one request; the description summary prefers the loaded detail.
  void detailLoadsAreCoalesced() {
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    // Opening the sheet has already requested the detail, so the later check counts from here and
    // not from zero.
    const int before = shown.requestsTo(QStringLiteral("GET"), kAgentPath);
    // The agent has no description yet, so the fallback text is shown.
    QCOMPARE(sheet->descriptionSummary(), QStringLiteral("暂无简介"));
    // The sheet was loaded before this description was set, so finding it later shows that the
    // shared load brought fresh data. The blanks around the text test the trimming.
    QJsonObject described = shown.fixture.agents.connectionById(QStringLiteral("a1"));
    described.insert(QStringLiteral("description"), QStringLiteral("  写代码的助手 "));
    shown.fixture.agents.addConnection(described);
    // Shared pointers, because a detached task can finish after a failed check has already left
    // this function.
    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    // The lambda is a temporary, so the coroutine gets what it needs as parameters, which its
    // frame keeps. Captures would be gone with the lambda once the coroutine resumes after a
    // suspension.
    runDetached(
        [](QPointer<AgentOwnerProfileSheet> s, std::shared_ptr<bool> done) -> QCoro::Task<void> {
          co_await s->loadConnectionDetail();
          *done = true;
        }(sheet.get(), first),
        QStringLiteral("first"));
    // Started right after the first, with no wait between them, so that the two loads overlap.
    runDetached(
        [](QPointer<AgentOwnerProfileSheet> s, std::shared_ptr<bool> done) -> QCoro::Task<void> {
          co_await s->loadConnectionDetail();
          *done = true;
        }(sheet.get(), second),
        QStringLiteral("second"));
    QVERIFY(waitUntil([&] { return *first && *second; }));
    // Both callers finish, yet one request is added: if before was 1, the count must now be 2.
    QCOMPARE(shown.requestsTo(QStringLiteral("GET"), kAgentPath), before + 1);
    QCOMPARE(sheet->descriptionSummary(), QStringLiteral("写代码的助手"));
  }

  // Unbinding sends DELETE …/binding, drops the agent from the contacts, returns the wide pane to the
  // notifications and toasts the server's message or the fallback; a failure keeps the sheet open.
  void unbinding_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toast");
    QTest::newRow("server message") << QStringLiteral(" 已解绑 ") << QStringLiteral("已解绑");
    // Two blanks are trimmed to nothing, so this row expects the fallback text.
    QTest::newRow("blank message") << QStringLiteral("  ") << QStringLiteral("智能体已解除绑定");
  }
  void unbinding() {
    QFETCH(QString, message);
    QFETCH(QString, toast);
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    QSignalSpy toasts(sheet.get(), &AgentOwnerProfileSheet::toastShown);
    const QString binding = QStringLiteral("/api/v1/agents/connections/a1/binding");
    // The first attempt is refused, after which the agent, the pane and the unbinding flag must be
    // as they were.
    shown.fixture.backend.scriptOnce("DELETE", binding,
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    runTask(sheet->unbind());
    QCOMPARE(toasts.last().first().toString(), QStringLiteral("解除绑定失败，请稍后重试"));
    QVERIFY(!sheet->isUnbinding());
    QVERIFY(shown.home->serverState().agentById(QStringLiteral("a1")));
    QCOMPARE(shown.returnedToNotifications, 0);

    // This scripted answer is used in place of the fake server's handler, so the friends server is
    // not told of the unbinding. That a1 is missing below has to come from the home's own update.
    shown.fixture.backend.scriptOnce(
        "DELETE", binding,
        ScriptedResponse::json(QJsonObject{{QStringLiteral("connection_id"), QStringLiteral("a1")},
                                           {QStringLiteral("status"), QStringLiteral("unbound")},
                                           {QStringLiteral("message"), message}}));
    runTask(sheet->unbind());
    QCOMPARE(toasts.last().first().toString(), toast);
    // It was 0 after the refused attempt, so the callback ran once, for the unbinding that
    // succeeded.
    QCOMPARE(shown.returnedToNotifications, 1);
    QVERIFY(!shown.home->serverState().agentById(QStringLiteral("a1")));
    // One refused and one accepted request; a third would mean that the sheet had retried on its
    // own.
    QCOMPARE(shown.requestsTo(QStringLiteral("DELETE"), binding), 2);
  }

  // The embedded sheet asks the home to open the agent's private chat and is ready again; a failure is toasted.
  void openingTheChat() {
    OwnAgentHome shown;
    QVERIFY(shown.ready());
    auto sheet = shown.openSheet();
    QVERIFY(OwnAgentHome::settled(*sheet));
    QSignalSpy opened(shown.home.get(), &HomeScreenState::conversationOpenRequested);
    QSignalSpy toasts(sheet.get(), &AgentOwnerProfileSheet::toastShown);
    // Only the first POST is refused. The second call reaches the fake server, so the same sheet
    // is seen failing and then recovering.
    shown.fixture.backend.scriptOnce("POST", QStringLiteral("/api/v1/conversations/private"),
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    runTask(sheet->openAgentConversation());
    QCOMPARE(toasts.last().first().toString(), QStringLiteral("智能体私聊打开失败，请稍后重试"));
    QVERIFY(!sheet->isOpeningChat());
    QCOMPARE(opened.count(), 0);

    runTask(sheet->openAgentConversation());
    QCOMPARE(opened.count(), 1);
    QVERIFY(!sheet->isOpeningChat());
    // The conversation named by the signal must be present in the home's projection, with the
    // agent as its peer, so that a receiver can select the row by its id.
    const std::shared_ptr<Conversation> row =
        shown.home->projection().conversationById(opened.last().first().toString());
    QVERIFY(row && row->peerId == QStringLiteral("a1"));
  }

  // A remote picture and the built-in icon can be previewed; a local path cannot, whether written
  // plainly or with the file scheme.
  void avatarPreviewSource_data() {
    QTest::addColumn<QString>("avatarUrl");
    QTest::addColumn<bool>("previewed");
    QTest::newRow("https") << QStringLiteral("https://cdn.t.test/a.png") << true;
    QTest::newRow("none: the source's built-in icon") << QString() << true;
    QTest::newRow("local file") << QStringLiteral("/home/me/a.png") << false;
    QTest::newRow("file scheme") << QStringLiteral("file:///home/me/a.png") << false;
  }
  void avatarPreviewSource() {
    QFETCH(QString, avatarUrl);
    QFETCH(bool, previewed);
    AgentConfig::Init init;
    init.id = QStringLiteral("a9");
    init.name = QStringLiteral("助手");
    init.source = QStringLiteral("codex");
    init.avatarUrl = avatarUrl;
    // A null home is enough here, as only values derived from the agent are read.
    AgentOwnerProfileSheet sheet(nullptr, AgentConfig(init), true);
    QCOMPARE(sheet.avatarPreviewSource().has_value(), previewed);
    // Without an avatar of its own the agent shows the icon for its source, here "codex".
    if (avatarUrl.isEmpty())
      QCOMPARE(sheet.displayAvatarUrl(), defaultAgentAvatarUrlForSource(QStringLiteral("codex")));
  }

  // An unknown source with no avatar shows the placeholder: nothing to preview; no owner gives "我".
  void blankSourceAndOwner() {
    AgentConfig::Init init;
    init.id = QStringLiteral("a9");
    init.name = QStringLiteral("助手");
    init.source = QStringLiteral("  ");
    AgentConfig agent(init);
    // Set once more on the finished config, so the sheet meets a blank source whatever the
    // constructor made of the one in init.
    agent.source = QStringLiteral(" ");
    AgentOwnerProfileSheet sheet(nullptr, agent, true);
    QCOMPARE(sheet.sourceText(), QStringLiteral("未设置"));
    QVERIFY(!sheet.avatarPreviewSource());
    QCOMPARE(sheet.ownerLabel(), QStringLiteral("我"));
  }

  // Pictures for review: set TOVAN_AGENT_PROFILE_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_AGENT_PROFILE_GRAB_DIR");
    // Skipped in ordinary runs, since it writes image files and compares no pixels.
    if (dir.isEmpty()) QSKIP("TOVAN_AGENT_PROFILE_GRAB_DIR is not set");
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
      // The theme is switched before the widgets of this round are built, so they start out in its
      // colours.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // The dark theme at a scale factor of 2 gives "_dark_dpr2.png"; a factor of 1 or an unset
      // variable gives dpr1.
      const QString suffix = QStringLiteral("_%1_dpr%2.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? 2 : 1);
      // Created inside the loop, so each theme starts with fresh servers and a fresh home.
      OwnAgentHome shown;
      FakeAgentPublicSpace space(&shown.fixture.backend);
      publishOwnAgent(space);
      shown.fixture.agents.addVisitor(QStringLiteral("a1"),
                                      QJsonObject{{QStringLiteral("request_id"), QStringLiteral("req-1")},
                                                  {QStringLiteral("user_id"), QStringLiteral("u2")},
                                                  {QStringLiteral("display_name"), QStringLiteral("周以安")},
                                                  {QStringLiteral("relationship_status"), QStringLiteral("active")},
                                                  {QStringLiteral("is_overridden"), false}});
      shown.fixture.backend.scriptOnce("GET", kAgentPath + QStringLiteral("/external-permission"),
                                       ScriptedResponse::envelope(QJsonObject{
                                           {QStringLiteral("configured"), true},
                                           {QStringLiteral("permission_mode"), QStringLiteral("skill_limited")},
                                           {QStringLiteral("skills"), QJsonArray{skill(QStringLiteral("s1"), true),
                                                                                 skill(QStringLiteral("s2"), true)}}}));
      QVERIFY(shown.ready());
      QWidget window;
      window.resize(480, 1000);
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* sheet = new AgentOwnerProfileSheet(
          shown.home.get(), *shown.home->serverState().agentById(QStringLiteral("a1")), true, {}, &window);
      layout->addWidget(sheet);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      QVERIFY(OwnAgentHome::settled(*sheet));
      // A fixed wait, as there is no condition to poll for here; anything still moving afterwards
      // would be caught midway in the picture.
      QTest::qWait(600);
      window.grab().save(dir + QStringLiteral("/owner_sheet") + suffix);

      // This page is fed directly from a config and needs neither a home nor a server.
      AgentProfilePageConfig config;
      config.data.name = QStringLiteral("阅读助手");
      config.data.nickname = QStringLiteral("小读");
      config.data.ownerLabel = QStringLiteral("周以安");
      config.data.sourceLabel = QStringLiteral("Codex");
      config.data.statusLabel = QStringLiteral("离线");
      config.data.descriptionSummary = QStringLiteral("帮你读书、做摘要。");
      config.data.permissionSummary = QStringLiteral("未配置");
      config.action = AgentProfileAction::requestAccess;
      config.onPrimaryAction = [] {};
      config.onOpenDescription = [] {};
      config.onDelete = [] {};
      AgentProfilePage page(config);
      page.resize(480, 800);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page));
      QTest::qWait(200);
      page.grab().save(dir + QStringLiteral("/agent_profile_page") + suffix);
      config.action = AgentProfileAction::waitingApproval;
      // Clears the handler. The empty lambda above did count as a set handler, although it does
      // nothing.
      config.onDelete = {};
      config.data.permissionSummary = QStringLiteral("按 Skill 开放 · 已选 2 个");
      config.data.online = true;
      config.data.statusLabel = QStringLiteral("在线");
      // The same page takes the second config, so the picture also shows an update in place.
      page.setConfig(config);
      QTest::qWait(200);
      page.grab().save(dir + QStringLiteral("/agent_profile_page_waiting") + suffix);
    }
    // The appearance outlives this test, so the tests that follow would otherwise run in the dark
    // theme.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }

  // While published the status row reads "公开-…" and the publication row "下架公开"; withdrawing through the
  // switch and its dialog turns both back, also when the sheet redraws while the dialog is open.
  void publicationRowsFollowThePublication() {
    OwnAgentHome shown;
    FakeAgentPublicSpace space(&shown.fixture.backend);
    // The agent is published before the sheet exists, so the sheet starts from the published
    // state.
    publishOwnAgent(space);
    QVERIFY(shown.ready());
    QWidget window;
    window.resize(480, 1000);
    new OverlayLayer(&window);
    auto* sheet = new AgentOwnerProfileSheet(
        shown.home.get(), *shown.home->serverState().agentById(QStringLiteral("a1")), false, {}, &window);
    sheet->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(OwnAgentHome::settled(*sheet));
    // The row is looked up on each call, since a redraw may replace it and a stored pointer could
    // dangle. A missing row gives an empty string.
    const auto status = [&] {
      auto* row = sheet->findChild<AgentPublicationStatusInfoRow*>();
      return row ? row->value() : QString();
    };
    auto* entry = sheet->findChild<AgentPublicationEntryRow*>(QStringLiteral("agentOwnerPublicationRow"));
    QVERIFY(entry);
    // The label is awaited first, because the publication is loaded asynchronously; the status row
    // and the switch are checked after that.
    QVERIFY(waitUntil([&] { return entry->label() == QStringLiteral("下架公开"); }));
    QVERIFY2(status().startsWith(QStringLiteral("公开-")), qPrintable(status()));
    QVERIFY(entry->toggle()->isEnabled());

    QTest::mouseClick(entry->toggle(), Qt::LeftButton);
    QPushButton* confirm = nullptr;
    // The button has to be visible as well as present, since it is clicked further down. The
    // switch alone withdraws nothing until this dialog is confirmed.
    QVERIFY(waitUntil([&] {
      confirm = window.findChild<QPushButton*>(QStringLiteral("agentPublicationConfirmDialog-confirm"));
      return confirm && confirm->isVisible();
    }));
    // A redraw of the sheet under the dialog keeps the row the withdrawal runs over.
    runTask(sheet->loadDefaultPermission());
    // Compares the pointer and not the contents: the withdrawal waiting for the dialog needs this
    // very widget to survive the redraw.
    QCOMPARE(sheet->findChild<AgentPublicationEntryRow*>(QStringLiteral("agentOwnerPublicationRow")), entry);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return entry->label() == QStringLiteral("公开到空间"); }));
    // The row's label could change by itself, so the server's record is checked as well.
    QCOMPARE(space.publication(QStringLiteral("a1")), QStringLiteral("unpublished"));
    QVERIFY(!status().startsWith(QStringLiteral("公开-")));
    // The toast may come later than the label change, so it is polled for and recognised by its
    // accessible name.
    QVERIFY(waitUntil(
        [] { return AppToast::current() && AppToast::current()->accessibleName() == QStringLiteral("下架成功"); }));
  }
};

QTEST_MAIN(TestAgentOwnerProfileSheet)
#include "tst_agent_owner_profile_sheet.moc"
