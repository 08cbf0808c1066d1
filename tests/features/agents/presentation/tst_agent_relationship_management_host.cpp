/*
 * Runs the relationship management host against a fake HTTP backend, with the real agents
 * repository between them, so the tests can check the requests sent as well as the state shown.
 * Fixture starts the backend, seeds it, and owns the window and the preference store; show() then
 * builds the host, which starts loading by itself. Most checks poll, because answers come back
 * through the event loop. Tests that open further pages put the host on the first route of their
 * own Navigator and follow its depth.
 */
#include <QLineEdit>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agent_relationships.h"
#include "fake_backend.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/relationships/agent_connection_management_section.h"
#include "features/agents/presentation/relationships/agent_relationship_collapsible_group.h"
#include "features/agents/presentation/relationships/agent_relationship_history_page.h"
#include "features/agents/presentation/relationships/agent_relationship_management_host.h"
#include "features/agents/presentation/relationships/agent_relationship_management_view_model.h"
#include "scoped_network_settings.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The seeded relationships over a started backend, and a window holding the host of "agent-demo".
struct Fixture {
  // The order matters: the preference store is installed before the agents repository takes a
  // pointer to it, and the backend is started before its protection settings and base URL are
  // read.
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(u"preferences.sqlite"_s)));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    relationships = seedAgentRelationships(backend);
    agents = std::make_shared<AgentsRepository>(
        AgentsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)),
        std::make_shared<PreferencesAgentSourcesLocalStore>(&PreferenceStore::instance()));
    window.resize(480, 1400);
    new OverlayLayer(&window);
  }
  // Takes things down from user to used: the host first, then the fixture's reference to the
  // repository, and only then the preference store that the repository's local store points to. A
  // test that never made a host deletes null, which does nothing.
  ~Fixture() {
    delete host;
    agents.reset();
    PreferenceStore::setInstance(nullptr);
  }
  // The common services without permission pages or a connection detail; a test that needs those
  // adds them to the returned copy.
  AgentRelationshipManagementServices services() const {
    AgentRelationshipManagementServices services;
    const std::shared_ptr<AgentsRepository> repository = agents;
    // The outer lambda is no coroutine; it hands the repository to an inner one as a parameter.
    // Parameters are copied into the coroutine frame, while captures live in the lambda object and
    // would dangle if that object went away before the task finished.
    services.resolveAgentsRepository = [repository]() -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
      return [](std::shared_ptr<AgentsRepository> r) -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
        co_return r;
      }(repository);
    };
    // A local name for the user u-1002, which has to replace the name the backend sends for that
    // friend.
    services.friendIdentities = [] {
      return QList<AgentRelationshipFriendIdentity>{{u"u-1002"_s, u"以安（同事）"_s, {}, u"yian"_s}};
    };
    return services;
  }
  // Keeps the host in the fixture, so that the destructor can delete it ahead of the services it
  // uses.
  AgentRelationshipManagementHost* show(const QString& agentId = u"agent-demo"_s) {
    host = new AgentRelationshipManagementHost(agentId, u"演示智能体"_s, services(), &window);
    host->setGeometry(0, 0, 480, 1400);
    window.show();
    return host;
  }
  int requestsTo(const QByteArray& method, const QString& pathPart) const {
    int count = 0;
    for (const RecordedRequest& request : backend.requests()) {
      // Adds 1 when both conditions hold. The path is matched by a part of it, so "/relationships"
      // also counts longer paths and those with a query.
      count += request.method == method && request.path.contains(pathPart);
    }
    return count;
  }

  QTemporaryDir dir;
  FakeBackend backend;
  // Optional because it can be made only after the backend has started: its settings include the
  // backend's protection. Declared after backend, so it ends before the backend does.
  std::optional<ScopedApiDeployment> deployment;
  FakeAgentRelationships* relationships = nullptr;
  std::shared_ptr<AgentsRepository> agents;
  QWidget window;
  // Also a child of a widget in the window. Deleting a child takes it out of its parent, so the
  // window does not delete it a second time.
  AgentRelationshipManagementHost* host = nullptr;
};

// Gives an empty string when there is no toast, so it can be polled before one appears.
QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

// The owner's sheet as the host sees it: the connection detail it holds and its reload (counted), which brings
// the detail the test put aside.
struct SheetDetail {
  // Empty means no detail is held; a detail without users means one is held but lacks the visitor.
  std::optional<AgentConnectionManagementDetail> now;
  // When empty, a reload is counted but leaves the present detail as it was.
  std::optional<AgentConnectionManagementDetail> afterReload;
  int reloads = 0;
};

// Takes the shared pointer by value, so the coroutine frame itself keeps the sheet alive.
QCoro::Task<void> reloadSheetDetail(std::shared_ptr<SheetDetail> sheet) {
  ++sheet->reloads;
  if (sheet->afterReload) sheet->now = sheet->afterReload;
  co_return;
}

}  // namespace

class AgentRelationshipManagementHostTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() { delete AppToast::current(); }

  // Against the seeded backend: two pages of friends, the groups, the local names and the permission markers.
  void showsTheBackendsRelationshipsAndPagesOnScroll() {
    Fixture fixture;
    AgentRelationshipManagementHost* host = fixture.show();
    // Read straight after show(), so loading has to be under way as soon as the host exists.
    QVERIFY(host->relationshipState().friendState.isLoading);
    QTRY_COMPARE(host->relationshipState().friendState.relationships.size(), 20);
    QTRY_COMPARE(host->relationshipState().groups().size(), 4);
    const AgentRelationshipManagementState state = host->relationshipState();
    QCOMPARE(state.friends().first().name, u"以安（同事）"_s);
    QVERIFY(state.friends().first().isOverridden);
    AgentRelationshipCollapsibleGroup* friends = host->section()->friendsGroup();
    QCOMPARE(friends->list()->height(), 620);
    friends->handleUserScroll(100);
    // Two scroll reports in a row may bring only one more page: 20 friends and the 3 left on page
    // two make 23.
    friends->handleUserScroll(50);
    QTRY_COMPARE(host->relationshipState().friendState.relationships.size(), 23);
    // The first friends page, the groups and the second friends page make three; a fourth would
    // mean that both scroll reports had sent a request.
    QCOMPARE(fixture.requestsTo("GET", u"/relationships"_s), 3);
    QCOMPARE(host->relationshipState().friends().last().invalidLabel(), u"好友已解除"_s);
  }

  // Deleting an active friend sends DELETE, toasts "已删除会话", and the card never returns on later refreshes.
  void deletionFromTheListToastsAndStaysGone() {
    Fixture fixture;
    AgentRelationshipManagementHost* host = fixture.show();
    QTRY_COMPARE(host->relationshipState().friendState.relationships.size(), 20);
    // A copy, because the entry leaves the state when it is deleted and is still needed for the
    // checks below.
    const AgentRelationship target = host->relationshipState().friends().at(1);
    runTask(host->deleteRelationshipFromList(target));
    QCOMPARE(fixture.requestsTo("DELETE", u"/relationships/"_s + target.relationshipId), 1);
    QCOMPARE(toastText(), u"已删除会话"_s);
    // Lets a refresh that is already running end, so the next call fetches the list anew after the
    // deletion.
    QTRY_VERIFY(!host->viewModel()->isRefreshing());
    runTask(host->viewModel()->refresh());
    for (const AgentRelationship& r : host->relationshipState().relationships()) {
      QVERIFY(r.relationshipId != target.relationshipId);
    }
    // A relationship that is gone on the server: the failure text of its kind.
    runTask(host->deleteRelationshipFromList(target));
    QCOMPARE(toastText(), u"解除好友失败，请稍后重试"_s);
  }

  void permissionDenialShowsTheServersMessage() {
    Fixture fixture;
    // Denied before the host is made, since the host sends its first requests on its own.
    fixture.relationships->denyAgent(u"agent-demo"_s);
    AgentRelationshipManagementHost* host = fixture.show();
    QTRY_VERIFY(host->relationshipState().isPermissionDenied);
    QCOMPARE(host->relationshipState().permissionDeniedMessage, u"你无权查看该智能体的关系"_s);
    QVERIFY(host->section()->findChild<QWidget*>(u"agent-relationship-notice-padding-无权查看 Agent 关系"_s));
  }

  // When the repository cannot be had, the host shows a load failure and not a denial: the message
  // is set, but isPermissionDenied stays false and there is no view model.
  void failedSetUpOffersRetry() {
    Fixture fixture;
    AgentRelationshipManagementServices services;
    services.resolveAgentsRepository = []() -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
      return []() -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
        throw std::runtime_error("no token");
        // Never reached, yet needed: co_return makes this lambda a coroutine, so the exception is
        // delivered through the task. Without it the exception would leave the call itself.
        co_return std::shared_ptr<AgentsRepository>();
      }();
    };
    auto* host = new AgentRelationshipManagementHost(u"agent-demo"_s, u"演示智能体"_s, services, &fixture.window);
    // Not made by show(), so it is handed to the fixture here for the destructor to delete.
    fixture.host = host;
    QTRY_COMPARE(host->relationshipState().permissionDeniedMessage, u"关系数据加载失败，请重试"_s);
    QVERIFY(!host->relationshipState().isPermissionDenied);
    QVERIFY(!host->viewModel());
  }

  // The history's "修改权限" page: the friend's permission by its permission relationship id, the agent's setting in
  // a group conversation; nothing for a friend without that id or an ended relationship.
  void permissionPagesOfActiveRelationships() {
    Fixture fixture;
    const auto repository = AgentExternalPermissionRepository::create(u"token-1"_s, fixture.backend.baseUrl());
    AgentRelationship friendship;
    friendship.status = AgentRelationshipStatus::active;
    friendship.name = u"周以安"_s;
    // The spaces are part of the test: the page's target must carry "req-9".
    friendship.permissionRelationshipId = u" req-9 "_s;
    // The page comes back without an owner, so the test holds it until the next one replaces it.
    std::unique_ptr<QWidget> page(
        runTask(makeAgentRelationshipPermissionPage(repository, u"agent-demo"_s, friendship)));
    auto* friendPage = qobject_cast<AgentExternalPermissionPage*>(page.get());
    QVERIFY(friendPage);
    QCOMPARE(friendPage->viewModel()->target().relationshipType, u"friend"_s);
    QCOMPARE(friendPage->viewModel()->target().relationshipId, u"req-9"_s);
    QCOMPARE(friendPage->viewModel()->targetContext()->title, u"周以安"_s);

    AgentRelationship group = friendship;
    group.type = AgentRelationshipType::group;
    // With the permission id gone, the group's target can rest only on the conversation id and the
    // agent id.
    group.permissionRelationshipId.reset();
    group.conversationId = u"conv-1"_s;
    // The agent id is padded as well and has to arrive in the target as "agent-demo".
    page.reset(runTask(makeAgentRelationshipPermissionPage(repository, u" agent-demo "_s, group)));
    const AgentPermissionTarget target = qobject_cast<AgentExternalPermissionPage*>(page.get())->viewModel()->target();
    QCOMPARE(target.kind, AgentPermissionTargetKind::groupConversationAgent);
    QCOMPARE(target.conversationId, u"conv-1"_s);
    QCOMPARE(target.agentConnectionId, u"agent-demo"_s);
    page.reset();

    AgentRelationship unknown = friendship;
    // Nothing is left of this id after trimming, so it counts as missing.
    unknown.permissionRelationshipId = u"  "_s;
    // Keeps the valid id " req-9 ", so only the ended status can be the reason for the refusal.
    AgentRelationship ended = friendship;
    ended.status = AgentRelationshipStatus::invalid;
    for (const AgentRelationship& refused : {unknown, ended}) {
      bool failed = false;
      try {
        // Should a page come back after all, it is deleted and failed stays false, which fails the
        // check below.
        delete runTask(makeAgentRelationshipPermissionPage(repository, u"agent-demo"_s, refused));
      } catch (...) {
        failed = true;
      }
      QVERIFY(failed);
    }
  }

  // A friend whose visitor is missing from the sheet's detail: the permission action reloads the detail once and
  // opens the page for the visitor's request, or shows the history's failure text when the reload lacks it too.
  void aMissingFriendPermissionIdReloadsTheDetailOnce_data() {
    QTest::addColumn<bool>("reloadBringsIt");
    QTest::newRow("the reload brings the visitor") << true;
    QTest::newRow("still missing after the reload") << false;
  }
  void aMissingFriendPermissionIdReloadsTheDetailOnce() {
    QFETCH(bool, reloadBringsIt);
    Fixture fixture;
    auto* navigator = new Navigator(&fixture.window);
    navigator->setGeometry(0, 0, 480, 1400);
    auto* first = new QWidget;
    navigator->setFirstRoute(first);
    auto sheet = std::make_shared<SheetDetail>();
    // A detail is present but has no users, so the visitor's request cannot be found in it before
    // the reload.
    sheet->now = AgentConnectionManagementDetail{};
    AgentVisitorSummary visitor;
    visitor.userId = u"u-1002"_s;
    visitor.requestId = u"req-7"_s;
    AgentConnectionManagementDetail reloaded;
    if (reloadBringsIt) reloaded.users.append(visitor);
    sheet->afterReload = reloaded;
    AgentRelationshipManagementServices services = fixture.services();
    const QString base = fixture.backend.baseUrl();
    services.permissionRepository = [base] { return AgentExternalPermissionRepository::create(u"token-1"_s, base); };
    // Both callbacks share one sheet and read it when called, so the host sees the reloaded detail
    // at its next look.
    services.currentConnectionDetail = [sheet] { return sheet->now; };
    services.reloadConnectionDetail = [sheet] { return reloadSheetDetail(sheet); };
    fixture.host = new AgentRelationshipManagementHost(u"agent-demo"_s, u"演示智能体"_s, services, first);
    fixture.host->setGeometry(0, 0, 480, 1400);
    fixture.window.show();
    QTRY_COMPARE(fixture.host->relationshipState().friendState.relationships.size(), 20);
    const AgentRelationship yian = fixture.host->relationshipState().friends().first();
    QCOMPARE(yian.targetUserId.value_or(QString()), u"u-1002"_s);
    // The premise of the test: without this id the permission action has to search the detail for
    // the friend's user id.
    QVERIFY(!yian.permissionRelationshipId);
    fixture.host->openRelationshipHistory(yian);
    QTRY_COMPARE(navigator->depth(), 2);
    auto* history = qobject_cast<AgentRelationshipHistoryPage*>(navigator->currentPage());
    QVERIFY(history);
    // The count starts here, so reloads made while the list was loading or the history opened do
    // not matter.
    const int reloadsBefore = sheet->reloads;
    history->handleAction(AgentRelationshipHistoryAction::editPermission);
    if (reloadBringsIt) {
      // First route, history and permission page make three.
      QTRY_COMPARE(navigator->depth(), 3);
      auto* page = qobject_cast<AgentExternalPermissionPage*>(navigator->currentPage());
      QVERIFY(page);
      // The request id of the visitor whose userId is u-1002, the same as the friend's
      // targetUserId.
      QCOMPARE(page->viewModel()->target().relationshipId, u"req-7"_s);
    } else {
      QTRY_COMPARE(toastText(), u"权限配置加载失败，请稍后重试"_s);
      QCOMPARE(navigator->depth(), 2);
    }
    // One reload in both cases: a visitor still missing afterwards leads to the failure text, not
    // to another try.
    QCOMPARE(sheet->reloads - reloadsBefore, 1);
    // Closes the pages opened through the host before the fixture deletes the host.
    navigator->popToFirst();
    QTRY_COMPARE(navigator->depth(), 1);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    const QString ratio = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? u"2"_s : u"1"_s;
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      const QString suffix = (dark ? u"_dark_dpr"_s : u"_light_dpr"_s) + ratio + u".png"_s;
      // A new fixture for each theme, so the widgets are built after the theme is set and nothing
      // carries over from the first round.
      Fixture fixture;
      fixture.window.resize(480, 900);
      auto* navigator = new Navigator(&fixture.window);
      navigator->setGeometry(0, 0, 480, 900);
      auto* first = new QWidget;
      navigator->setFirstRoute(first);
      AgentRelationshipManagementServices services;
      const std::shared_ptr<AgentsRepository> repository = fixture.agents;
      services.resolveAgentsRepository = [repository]() -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
        return [](std::shared_ptr<AgentsRepository> r) -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
          co_return r;
        }(repository);
      };
      const QString base = fixture.backend.baseUrl();
      services.permissionRepository = [base] { return AgentExternalPermissionRepository::create(u"token-1"_s, base); };
      auto* host = new AgentRelationshipManagementHost(u"agent-demo"_s, u"演示智能体"_s, services, first);
      host->setGeometry(0, 0, 480, 900);
      fixture.window.show();
      QTRY_COMPARE(host->relationshipState().friendState.relationships.size(), 20);
      QTest::qWait(200);
      fixture.window.grab().save(out + u"/relationship_section"_s + suffix);
      host->openRelationshipHistory(host->relationshipState().friends().first());
      QTRY_COMPARE(navigator->depth(), 2);
      // Leaves time for the page change and the messages to finish; the depth alone already
      // changes before that.
      QTest::qWait(400);
      fixture.window.grab().save(out + u"/relationship_history"_s + suffix);
      navigator->pop();
      QTRY_COMPARE(navigator->depth(), 1);
      host->openRelationshipSearchPage();
      QTRY_COMPARE(navigator->depth(), 2);
      QWidget* search = navigator->currentPage();
      // Without a text field the picture is still taken, only with no search text in it.
      if (auto* field = search->findChild<QLineEdit*>()) {
        field->setFocus();
        field->insert(u"群"_s);
      }
      QTest::qWait(800);
      fixture.window.grab().save(out + u"/relationship_search"_s + suffix);
      navigator->pop();
      QTRY_COMPARE(navigator->depth(), 1);
    }
    // The theme outlives this test, so the light one is put back.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(AgentRelationshipManagementHostTest)
#include "tst_agent_relationship_management_host.moc"
