/*
 * Runs the agent profile pages, the agent tiles of a friend's profile and the group member profile
 * against fake servers, and checks labels, toasts, requests and the navigator's top page. Tests
 * that need a signed-in home build their own ProfilesHome, which seeds the fakes and then starts
 * the home, and must wait for ready() before reading friends or agents from it. From there a test
 * builds a page or section, calls its actions directly instead of clicking, and compares the
 * resulting state with what the fake backend recorded. Failures are scripted for a single request,
 * so a repeated call gets the fake's normal answer.
 */
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "app/src/home/agent_friend_profile_page.h"
#include "app/src/home/friend_profile_agents_section.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_agent_profile_routes.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_sender_profile_routes.h"
#include "app/src/home/home_server_state.h"
#include "async_gate.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agent_permissions_server.h"
#include "fake_agent_public_space.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/profiles/agent_group_context_profile_page.h"
#include "features/agents/presentation/profiles/agent_profile_page.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "home_test_fixture.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;

namespace {

// Builds one agent entry as the fake servers send it. The owner is always "u2" and the status
// always "active", so tests vary only identity, source, relationship and presence. A null source
// becomes an empty JSON string, which is how the tile test gets its blank source.
QJsonObject agentJson(const QString& id, const QString& name, const QString& source, const QString& relationship,
                      const QString& presence = QStringLiteral("online")) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), name},
          {QStringLiteral("source"), source},
          {QStringLiteral("status"), QStringLiteral("active")},
          {QStringLiteral("owner_user_id"), QStringLiteral("u2")},
          {QStringLiteral("relationship_status"), relationship},
          {QStringLiteral("realtime_presence"), presence}};
}

// A signed-in "me" with the friend 周以安 ("u2", three agents) and 周以安's agent "a/1" as an agent friend
// (relationship "rel-1"), shown in a window whose route stack holds the home's pages.
struct ProfilesHome {
  // The fakes are filled before home->start(), so the home's first load already finds the friend
  // and the agent. Data added after that point would need another way to reach the home's state.
  ProfilesHome() {
    fixture.friends.addUser({QStringLiteral("me"), QStringLiteral("爱丽丝"), {}, {}, {}, {}});
    fixture.friends.addUser({QStringLiteral("u2"), QStringLiteral("周以安"), QStringLiteral("以安"), {}, {}, {}});
    // The three agents cover the three tile actions, in this order: "accepted" gives "进入私聊",
    // "rejected" gives "添加智能体", and " Pending " gives "等待同意". The blanks and capital in the last
    // one check that the status is matched regardless of case and surrounding spaces.
    // friendAgentTiles reads the buttons by this order.
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"), {},
                              QJsonArray{agentJson(QStringLiteral("a/1"), QStringLiteral("以安的助手"),
                                                   QStringLiteral("hermes"), QStringLiteral("accepted")),
                                         agentJson(QStringLiteral("a-2"), QStringLiteral("审阅"), QString(),
                                                   QStringLiteral("rejected"), QStringLiteral("offline")),
                                         agentJson(QStringLiteral("a-3"), QStringLiteral("日程"),
                                                   QStringLiteral("codex"), QStringLiteral(" Pending "))});
    // The same agent appears a second time as an agent friend, here with the relationship "active"
    // where the friend's own list says "accepted". Its id holds a slash on purpose, so a request
    // path that is not encoded would split into an extra segment.
    QJsonObject added = agentJson(QStringLiteral("a/1"), QStringLiteral("以安的助手"), QStringLiteral("hermes"),
                                  QStringLiteral("active"));
    // This id has to match the one given to the permissions fake below, because the description
    // request is addressed by relationship id ("friend/rel-1") and not by agent id.
    added.insert(QStringLiteral("relationship_id"), QStringLiteral("rel-1"));
    fixture.friends.addAgentFriend(added, QStringLiteral("u2"));
    permissions.addRelationship(QStringLiteral("friend"), QStringLiteral("rel-1"), QStringLiteral("a/1"), false,
                                QStringLiteral("以安的日常助手。"));
    window.resize(480, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&window);
    layout->addWidget(navigator);
    // The root widget is the bottom route, so pages pushed by the tests sit above it and a pop
    // comes back to it. The home also gets it as page host, and the group test passes it as the
    // widget to open a profile from.
    root = new QWidget;
    navigator->setFirstRoute(root);
    // The window owns the layer as its parent. Being created after the navigator, it is stacked
    // above it, so overlays are not hidden behind pages.
    new OverlayLayer(&window);
    home = std::make_unique<HomeScreenState>(fixture.inputs(QStringLiteral("T1")), fixture.services());
    home->setPageHost(root);
    home->start();
    window.show();
  }
  HomeServerState& state() { return home->serverState(); }
  // Waits for both lookups as well as the end of loading, since agentFriend() and the friend tests
  // dereference those results without a check. It answers false when the wait fails, so callers
  // wrap it in QVERIFY to stop there.
  bool ready() {
    return waitUntil([&] {
      return state().friendByUserId(QStringLiteral("u2")) && state().agentById(QStringLiteral("a/1")) &&
             !state().isLoadingServerState();
    });
  }
  // Returns a copy, so a test can alter it without touching the home's state. Call it only after
  // ready() has answered true, because the lookup result is dereferenced directly.
  AgentConfig agentFriend() { return *state().agentById(QStringLiteral("a/1")); }
  // Pushes the page and answers it.
  template <typename Page>
  Page* push(Page* page) {
    // The template keeps the concrete page type, so a test can push in one expression and still
    // call the page's own methods.
    navigator->pushPage(page);
    return page;
  }

  // Member order matters here: the permissions fake takes the addresses of fixture members, so the
  // fixture must be built before it. Destruction runs in reverse, so the home goes first, while
  // the window, the fakes and the backend still exist.
  HomeFixture fixture;
  FakeAgentPermissionsServer permissions{&fixture.backend, &fixture.agents};
  QWidget window;
  Navigator* navigator;
  QWidget* root;
  std::unique_ptr<HomeScreenState> home;
};

// Changes the id too, because the page prefers the home's own entry when it finds one: with "a/1"
// it would pick up "rel-1" again. The relationship id is two blanks and not empty, which checks
// that blank text counts as missing.
AgentConfig withoutRelationship(AgentConfig agent) {
  agent.id = QStringLiteral("a-not-listed");
  agent.relationshipId = QStringLiteral("  ");
  return agent;
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. QVERIFY and QCOMPARE return from the slot on failure, so later steps can
// rely on earlier checks.
class TestAgentProfiles : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void ownerLabel_data() {
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("owner");
    QTest::newRow("home's prefix") << QStringLiteral("智能体主人：周以安") << QStringLiteral("周以安");
    // Blanks are removed both around the whole subtitle and after the prefix, so "  Agent主人：  周以安
    // " still gives "周以安".
    QTest::newRow("Agent prefix, blanks around")
        << QStringLiteral("  Agent主人：  周以安  ") << QStringLiteral("周以安");
    // A missing owner is shown as "-", whether the prefix has nothing but blanks after it or is
    // not there at all. A plain source such as "hermes" must not be mistaken for an owner.
    QTest::newRow("prefix alone") << QStringLiteral("智能体主人：  ") << QStringLiteral("-");
    QTest::newRow("no prefix") << QStringLiteral("hermes") << QStringLiteral("-");
  }
  void ownerLabel() {
    QFETCH(QString, subtitle);
    QFETCH(QString, owner);
    QCOMPARE(AgentFriendProfilePage::ownerLabel(subtitle), owner);
  }

  // The page shows the home's agent: owner from the subtitle, "在线", the default avatar of its source.
  void agentFriendPageShowsTheHomesAgent() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    auto* page = shown.push(new AgentFriendProfilePage(shown.home.get(), shown.agentFriend(), true));
    const AgentProfilePageConfig config = page->pageConfig();
    QCOMPARE(config.data.name, QStringLiteral("以安的助手"));
    // Either the friend's display name or the shorter name seeded with it is accepted, so this
    // test does not fix which of the two the home puts in the subtitle.
    QVERIFY(config.data.ownerLabel == QStringLiteral("周以安") || config.data.ownerLabel == QStringLiteral("以安"));
    QCOMPARE(config.data.sourceLabel, QStringLiteral("hermes"));
    QCOMPARE(config.data.statusLabel, QStringLiteral("在线"));
    QVERIFY(!config.data.avatarUrl.isEmpty());
    QCOMPARE(config.action, AgentProfileAction::openChat);
    // The three callbacks are what make the rows and the delete button usable; an empty one means
    // the row cannot be tapped, as the description test shows.
    QVERIFY(config.onDelete && config.onOpenDescription && config.onOpenPermission);
  }

  // Without a relationship id both rows only toast, and nothing is requested or pushed.
  void aBlankRelationshipOnlyToasts() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    // An agent the home does not list yet: the page shows the copy it was opened with.
    auto* page =
        shown.push(new AgentFriendProfilePage(shown.home.get(), withoutRelationship(shown.agentFriend()), true));
    QSignalSpy toasts(page, &AgentFriendProfilePage::toastShown);
    // Counted after the page is pushed, so requests from the home's start or from opening the page
    // do not blur the result. An equal count afterwards proves that neither row sent anything.
    const int requests = shown.fixture.backend.requests().size();
    runTask(page->openDescription());
    runTask(page->openPermission());
    QCOMPARE(toasts.count(), 2);
    for (const QList<QVariant>& toast : toasts)
      QCOMPARE(toast.first().toString(), QStringLiteral("好友关系信息尚未同步，请刷新后重试"));
    QCOMPARE(shown.fixture.backend.requests().size(), requests);
    QCOMPARE(shown.navigator->currentPage(), page);
  }

  // While the description is open the row below reads "加载中..." and cannot be tapped; closing it restores the row.
  void theDescriptionRowWaitsForTheOpenPage() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    auto* page = shown.push(new AgentFriendProfilePage(shown.home.get(), shown.agentFriend(), true));
    // Started detached because the task stays unfinished while the description page is open;
    // waiting for it here would block before the pop that ends it.
    runDetached(page->openDescription());
    QVERIFY(waitUntil([&] { return qobject_cast<AgentDescriptionPage*>(shown.navigator->currentPage()); }));
    QCOMPARE(page->pageConfig().data.descriptionSummary, QStringLiteral("加载中..."));
    QVERIFY(!page->pageConfig().onOpenDescription);
    // The path carries the relationship id seeded in ProfilesHome, and exactly one request shows
    // that opening the row once loads the description once.
    QVERIFY(shown.fixture.backend.requestsTo(QStringLiteral("/api/v1/agent-relationships/friend/rel-1/description"))
                .size() == 1);
    shown.navigator->pop();
    // The pop only lets the pending task continue, and the row is restored when that task resumes,
    // so the flag is awaited before the text is compared.
    QVERIFY(waitUntil([&] { return !page->isLoadingDescription(); }));
    QCOMPARE(page->pageConfig().data.descriptionSummary, QStringLiteral("点击查看"));
  }

  // The delete dialog does not open while the chat is being opened.
  void noDeleteWhileOpeningTheChat() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    auto gate = std::make_shared<AsyncGate>();
    // The gate holds back the reply, which keeps the chat in its opening state for as long as the
    // test needs. The reply is a failure so that the page stays in place and ends with a toast.
    shown.fixture.backend.scriptOnce(
        "POST", QStringLiteral("/api/v1/conversations/private"),
        ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500).heldBy(gate));
    auto* page = shown.push(new AgentFriendProfilePage(shown.home.get(), shown.agentFriend(), true));
    QSignalSpy toasts(page, &AgentFriendProfilePage::toastShown);
    runDetached(page->openChat());
    QVERIFY(waitUntil([&] { return page->isOpeningChat(); }));
    runDetached(page->confirmDelete());
    QVERIFY(!shown.window.findChild<QWidget*>(QStringLiteral("agentFriendDeleteDialog")));
    gate->open();
    QVERIFY(waitUntil([&] { return !page->isOpeningChat(); }));
    // The toast is the page's own fixed text; the server's "boom" is not shown to the user.
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("智能体私聊打开失败，请稍后重试"));
  }

  // Deleting an embedded agent friend sends DELETE with the id encoded, toasts and returns the pane to the
  // notifications; a failure keeps the page.
  void deletingAnEmbeddedAgentFriend() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    int returned = 0;
    // Embedded means the page is not a pushed route, hence the false and the callback that hands
    // the pane back. The counter shows how often that happens: 0 after the failed delete, 1 after
    // the successful one.
    AgentFriendProfilePage page(shown.home.get(), shown.agentFriend(), false, [&returned] { ++returned; });
    QSignalSpy toasts(&page, &AgentFriendProfilePage::toastShown);
    // The braces stand for the agent id in the route. The script covers one request, so the first
    // delete fails and the second reaches the fake's normal handling.
    shown.fixture.backend.scriptOnce("DELETE", QStringLiteral("/api/v1/agents/{}/access"),
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    runTask(page.deleteAgentFriend());
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("删除智能体好友失败，请稍后重试"));
    QVERIFY(!page.isDeleting());
    QCOMPARE(returned, 0);
    runTask(page.deleteAgentFriend());
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("已删除智能体好友"));
    QCOMPARE(returned, 1);
    // Unlike after a failure, the deleting flag stays set after success, so the page does not
    // become ready for another delete while it is being left.
    QVERIFY(page.isDeleting());
    // Both attempts are counted, the failed one included, and "a/1" has to appear as "a%2F1" in
    // each path.
    QCOMPARE(shown.fixture.backend.requestsTo(QStringLiteral("/api/v1/agents/a%2F1/access")).size(), 2);
    QVERIFY(!shown.state().agentById(QStringLiteral("a/1")));
  }

  // "同步中" while the friend's detail loads; the count and the notice once synced.
  void friendAgentsHeading_data() {
    QTest::addColumn<bool>("syncing");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("message");
    QTest::newRow("syncing") << true << QStringLiteral("同步中") << QStringLiteral("正在同步好友资料。");
    QTest::newRow("synced") << false << QStringLiteral("0 位") << QStringLiteral("好友接入可用智能体后会显示在这里。");
  }
  void friendAgentsHeading() {
    QFETCH(bool, syncing);
    QFETCH(QString, note);
    QFETCH(QString, message);
    // An empty agent list builds no tiles, so this test can pass a null home. The syncing flag
    // changes only the heading's note and the notice's message; the notice itself appears in both
    // rows.
    FriendProfileAgentsSection section({}, syncing, nullptr);
    QCOMPARE(section.findChild<QWidget*>(QStringLiteral("friendProfileAgentsHeading"))->accessibleDescription(), note);
    auto* notice = section.findChild<QWidget*>(QStringLiteral("friendProfileNoAgents"));
    QVERIFY(notice);
    QCOMPARE(notice->accessibleName(), QStringLiteral("该用户未接入智能体"));
    QCOMPARE(notice->accessibleDescription(), message);
  }

  // Each tile's action follows the relationship; a blank source reads "智能体".
  void friendAgentTiles() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    // Takes a copy of the friend, so the section is built from a fixed list even if the home
    // reloads its state meanwhile.
    const Friend contact = *shown.state().friendByUserId(QStringLiteral("u2"));
    FriendProfileAgentsSection section(contact.agents, false, shown.home.get());
    QCOMPARE(section.findChild<QWidget*>(QStringLiteral("friendProfileAgentsHeading"))->accessibleDescription(),
             QStringLiteral("3 位"));
    const QList<FriendProfileAgentActionButton*> buttons = section.actionButtons();
    QCOMPARE(buttons.size(), 3);
    QCOMPARE(buttons.at(0)->element()->shownText(), QStringLiteral("进入私聊"));
    QCOMPARE(buttons.at(1)->element()->shownText(), QStringLiteral("添加智能体"));
    QCOMPARE(buttons.at(2)->element()->shownText(), QStringLiteral("等待同意"));
    auto* tile = section.findChild<QWidget*>(QStringLiteral("friendProfileAgent-a-2"));
    // The subtitle joins source and presence with " · ". For "a-2" the blank source falls back to
    // "智能体" and "offline" gives "离线".
    QCOMPARE(tile->findChild<ElidedLabel*>(QStringLiteral("friendAgentSubtitle"))->text(),
             QStringLiteral("智能体 · 离线"));
  }

  // A dismissed dialog sends nothing; a sent request shows "等待同意" though the relationship is still the old one;
  // a failed one toasts and keeps the button.
  void requestingAccessFromATile() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    const Friend contact = *shown.state().friendByUserId(QStringLiteral("u2"));
    FriendProfileAgentsSection section(contact.agents, false, shown.home.get());
    section.show();
    FriendProfileAgentActionButton* rejected = section.actionButtons().at(1);
    QSignalSpy toasts(rejected, &FriendProfileAgentActionButton::toastShown);
    const QString path = QStringLiteral("/api/v1/agent-access-requests");
    // An empty optional stands for a dismissed dialog, which differs from a request with a note:
    // no request goes out and the button keeps its text.
    runTask(rejected->sendAccessRequest(std::nullopt));
    QCOMPARE(shown.fixture.backend.requestsTo(path).size(), 0);
    QCOMPARE(rejected->element()->shownText(), QStringLiteral("添加智能体"));

    shown.fixture.backend.scriptOnce("POST", path,
                                     ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    // This call uses up the scripted failure, so the same call further down succeeds. The button
    // keeping "添加智能体" is what lets the user try again.
    runTask(rejected->sendAccessRequest(QStringLiteral("想用一下")));
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("发送申请失败，请稍后重试"));
    QCOMPARE(rejected->element()->shownText(), QStringLiteral("添加智能体"));

    runTask(rejected->sendAccessRequest(QStringLiteral("想用一下")));
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("智能体访问申请已发送"));
    // The waiting state comes from the button itself: the agent it was built with still says
    // "rejected", so without that memory the tile would offer the request again.
    QCOMPARE(rejected->action(), AgentProfileAction::waitingApproval);
    QCOMPARE(rejected->element()->shownText(), QStringLiteral("等待同意"));
    // By now the list holds two requests, the failed one and the accepted one, and last() picks
    // the latter. The agent's id travels as "connection_id".
    const QJsonObject body = shown.fixture.backend.requestsTo(path).last().plainJson().toObject();
    QCOMPARE(body.value(QStringLiteral("connection_id")).toString(), QStringLiteral("a-2"));
    QCOMPARE(body.value(QStringLiteral("note")).toString(), QStringLiteral("想用一下"));
  }

  // A group's agent member opens the group profile: its action from the member's status, its status from the
  // public profile with the group as context.
  void aGroupAgentMemberOpensTheGroupProfile() {
    ProfilesHome shown;
    QVERIFY(shown.ready());
    // Answers public profile requests on the same backend, so it must exist, with its agent added,
    // before the profile is opened.
    FakeAgentPublicSpace space(&shown.fixture.backend);
    FakeAgentPublicSpace::Agent published;
    published.id = QStringLiteral("a-9");
    published.displayName = QStringLiteral("审阅助手");
    space.addAgent(published);
    // The local id "g1" and the remote id "conv-g" differ on purpose: the query check at the end
    // passes only if the remote one is sent as context.
    auto conversation = std::make_shared<Conversation>(QStringLiteral("g1"), ConversationKind::group);
    conversation->remoteConversationId = QStringLiteral("conv-g");
    conversation->title = QStringLiteral("产品讨论组");
    ChatConversationMember member;
    member.memberType = QStringLiteral("agent");
    member.agentConnectionId = QStringLiteral("a-9");
    // The owner is the friend "u2", which makes the primary action visible; the member's
    // "not_added" status is what turns that action into a request for access.
    member.ownerUserId = QStringLiteral("u2");
    member.ownerDisplayName = QStringLiteral("周以安");
    member.displayName = QStringLiteral("审阅助手");
    member.source = QStringLiteral("codex");
    member.relationshipStatus = QStringLiteral("not_added");
    runTask(ChatSenderProfileRoutes::openGroupMemberProfile(shown.root, shown.home.get(), conversation, member));
    auto* page = qobject_cast<AgentGroupContextProfilePage*>(shown.navigator->currentPage());
    QVERIFY(page);
    // The page is on screen before its public profile has arrived, so the status is awaited. The
    // config is read only afterwards and thus holds the loaded values.
    QVERIFY(waitUntil([&] { return page->pageConfig().data.statusLabel == QStringLiteral("公开-在线"); }));
    const AgentProfilePageConfig config = page->pageConfig();
    QCOMPARE(config.action, AgentProfileAction::requestAccess);
    QVERIFY(config.showPrimaryAction);  // the owner is a friend
    // The nickname is built from the source and the agent id: "codex" and "a-9" give "codex_a-9".
    QCOMPARE(config.data.nickname, QStringLiteral("codex_a-9"));
    QCOMPARE(config.data.ownerLabel, QStringLiteral("周以安"));
    const RecordedRequest request =
        shown.fixture.backend.requestsTo(QStringLiteral("/api/v1/agents/a-9/public-profile")).last();
    QCOMPARE(request.query.queryItemValue(QStringLiteral("conversation_id")), QStringLiteral("conv-g"));
  }

  // Pictures for review: set TOVAN_AGENT_PROFILES_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_AGENT_PROFILES_GRAB_DIR");
    if (dir.isEmpty()) QSKIP("TOVAN_AGENT_PROFILES_GRAB_DIR is not set");
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
      // The theme is set before the home and its window are built, so their widgets start out with
      // it. The two passes save three pictures each, six in all.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // With a scale factor of 2 the dark friend picture is named "friend_agents_dark_dpr2.png".
      // An unset variable reads as 0 and gives "dpr1".
      const QString suffix = QStringLiteral("_%1_dpr%2.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? 2 : 1);
      ProfilesHome shown;
      QVERIFY(shown.ready());
      {
        auto* page = shown.push(new AgentFriendProfilePage(shown.home.get(), shown.agentFriend(), true));
        // A short wait lets the pushed page settle and paint before it is grabbed. The grab must
        // come before the pop, which would bring the root back on top.
        QTest::qWait(150);
        shown.window.grab().save(dir + QStringLiteral("/agent_friend_profile") + suffix);
        shown.navigator->pop();
        Q_UNUSED(page);
      }
      {
        auto* page = new FriendProfilePage(shown.home.get(), *shown.state().friendByUserId(QStringLiteral("u2")), true);
        shown.navigator->pushPage(page);
        // Until the detail has loaded the agents heading reads "同步中", so the picture waits for the
        // real list and count.
        QVERIFY(waitUntil([&] { return !page->isLoadingDetail(); }));
        QTest::qWait(150);
        shown.window.grab().save(dir + QStringLiteral("/friend_agents") + suffix);
        shown.navigator->pop();
      }
      {
        // Fills the page's input directly, without a conversation or a public space fake, so the
        // picture relies on these fields. The "pending" status shows the waiting state, which the
        // group test does not cover.
        HomeGroupAgentProfileInput input;
        input.displayName = QStringLiteral("审阅助手");
        input.source = QStringLiteral("codex");
        input.groupTitle = QStringLiteral("产品讨论组");
        input.conversationId = QStringLiteral("conv-g");
        input.agentId = QStringLiteral("agent-review-0001");
        input.ownerLabel = QStringLiteral("周以安");
        input.ownerUserId = QStringLiteral("u2");
        input.member.relationshipStatus = QStringLiteral("pending");
        shown.navigator->pushPage(home_agent_profile_routes::groupAgentProfilePage(shown.home.get(), input));
        QTest::qWait(150);
        shown.window.grab().save(dir + QStringLiteral("/group_agent_profile") + suffix);
        shown.navigator->pop();
      }
    }
    // Appearance is shared by the whole process, so the light theme is put back after the dark
    // pass to keep it from carrying over.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestAgentProfiles)
#include "tst_agent_profiles.moc"
