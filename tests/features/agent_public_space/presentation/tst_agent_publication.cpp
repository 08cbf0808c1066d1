/*
 * Checks how an agent is published and taken down, first on the view model alone and then through
 * the switch row with its dialog, toast and permission page. The scripted repository hands out a
 * queue of outcomes, one for each status read or change, and records the calls as "get" and
 * "publish", so a test's answer list is also the script of the flow. Host puts the row in a real
 * window and stands in for the permission page with a gate that the test opens. Flows started by a
 * click run on the event loop, so their results are awaited with the QTRY macros.
 */
#include <QPushButton>
#include <QtTest>

#include "core/async/detached.h"
#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_publication_entry_row.h"
#include "scripted_public_space_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

using Action = AgentPublicationAction;
using Outcome = Scripted<AgentPublication>;

// The flag tells whether the public permission is configured. It is independent of the status, as
// the published but unconfigured case below shows.
const AgentPublication kUnconfigured{AgentPublicationStatus::neverPublished, false};
const AgentPublication kConfigured{AgentPublicationStatus::unpublished, true};
const AgentPublication kPublished{AgentPublicationStatus::published, true};
const AgentPublication kPublishedUnconfigured{AgentPublicationStatus::published, false};

// A pair of code and message is the failing form of an outcome, in contrast to a publication.
Outcome refusal(int code, const QString& message = u"拒绝"_s) { return std::pair<int, QString>(code, message); }

}  // namespace

// The macro specializes a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it and opened again after it. The type is needed for the test column that holds
// a list of outcomes.
Q_DECLARE_METATYPE(QList<Outcome>)

namespace {

// The toast is read through its accessible name. No toast and a toast without text both give an
// empty string.
QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

// The gate is taken by value so that the coroutine keeps its own share of it while it is
// suspended.
QCoro::Task<void> untilOpen(std::shared_ptr<AsyncGate> gate) { co_await gate->wait(); }

// The switch row over a loaded view model in a window with an overlay; the permission page is a gate the test
// opens (closing the page).
struct Host {
  explicit Host(QList<Outcome> answers, bool canManage = true) {
    // The first answer is used up by the load at the end of this constructor, and the rest serve
    // the flow that the test starts.
    for (const Outcome& answer : answers) repository->publications.push_back(answer);
    window.resize(420, 600);
    new OverlayLayer(&window);
    viewModel = new AgentPublicationViewModel(u"agent-demo"_s, repository, &window);
    const std::shared_ptr<AsyncGate> gate = permissionPage;
    // The callback keeps this address, so a Host must stay where it was built and not be copied or
    // moved.
    int* opened = &permissionPagesOpened;
    row = new AgentPublicationEntryRow(
        viewModel, canManage,
        [gate, opened] {
          ++*opened;
          return untilOpen(gate);
        },
        &window);
    row->setGeometry(0, 0, 420, 56);
    window.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&window), "window shown");
    // Run to the end here, so a test begins with a known status and a switch that already reflects
    // it.
    runTask(viewModel->load());
  }
  // The dialog shown now (a closed one may linger until it is deleted).
  QWidget* dialog() const {
    for (QWidget* shown : window.findChildren<QWidget*>(u"agentPublicationConfirmDialog"_s)) {
      // Looking at visibility keeps a closed dialog from being mistaken for the one that a second
      // round opens.
      if (shown->isVisible()) return shown;
    }
    return nullptr;
  }
  void press(const QString& button) {
    QPushButton* target = nullptr;
    // Button names are the dialog's name, a dash and "confirm" or "cancel". A dialog closed
    // earlier can still hold buttons of the same name, so the visible one is taken.
    for (QPushButton* candidate : window.findChildren<QPushButton*>(u"agentPublicationConfirmDialog-"_s + button)) {
      if (candidate->isVisible()) target = candidate;
    }
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
  }
  void turn() { QTest::mouseClick(row->toggle(), Qt::LeftButton); }

  std::shared_ptr<ScriptedPublicSpaceRepository> repository = std::make_shared<ScriptedPublicSpaceRepository>();
  std::shared_ptr<AsyncGate> permissionPage = std::make_shared<AsyncGate>();
  int permissionPagesOpened = 0;
  // Declared after the repository, the gate and the counter, so it is destroyed before them. It
  // owns the view model and the row, which use those three.
  QWidget window;
  AgentPublicationViewModel* viewModel = nullptr;
  AgentPublicationEntryRow* row = nullptr;
};

}  // namespace

class AgentPublicationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after each test and each data row. The toast is reached through a static function, so one
  // left over could satisfy the text check of the next test; deleting a null pointer does nothing.
  void cleanup() { delete AppToast::current(); }

  void theAvailableActionFollowsTheStatus_data() {
    // 0 to 3 are positions in the states array of the test below, so the two must be kept in the
    // same order.
    QTest::addColumn<int>("publication");  // -1: none loaded
    QTest::addColumn<int>("action");       // -1: none
    QTest::newRow("nothing loaded") << -1 << -1;
    QTest::newRow("unconfigured") << 0 << int(Action::configurePermission);
    QTest::newRow("configured") << 1 << int(Action::publish);
    QTest::newRow("published") << 2 << int(Action::unpublish);
    // Taking an agent down does not depend on the permission, so the missing configuration does
    // not change the action.
    QTest::newRow("published, unconfigured") << 3 << int(Action::unpublish);
  }
  void theAvailableActionFollowsTheStatus() {
    QFETCH(int, publication);
    QFETCH(int, action);
    const AgentPublication states[] = {kUnconfigured, kConfigured, kPublished, kPublishedUnconfigured};
    auto repository = std::make_shared<ScriptedPublicSpaceRepository>();
    AgentPublicationViewModel viewModel(u"a"_s, repository);
    if (publication >= 0) {
      repository->publications.push_back(states[publication]);
      runTask(viewModel.load());
    }
    const std::optional<Action> available = viewModel.availableAction();
    QCOMPARE(available ? int(*available) : -1, action);
  }

  void aChangedStateReloadsOnceAndJudgesOnTheFreshStatus_data() {
    QTest::addColumn<QList<Outcome>>("answers");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");
    // Code 2038 means the status changed meanwhile. The flow reads it once more, finds the agent
    // published and reports success without a second publish.
    QTest::newRow("already published") << QList<Outcome>{kConfigured, refusal(2038), kPublished} << true
                                       << QStringList{u"get"_s, u"publish"_s, u"get"_s} << QString();
    // The fresh status still says unpublished, so the result is false, yet no error is left in the
    // state.
    QTest::newRow("still unpublished") << QList<Outcome>{kConfigured, refusal(2038), kConfigured} << false
                                       << QStringList{u"get"_s, u"publish"_s, u"get"_s} << QString();
    // The reload answering 2038 again ends the flow with its message instead of reloading without end.
    QTest::newRow("reload changed again")
        << QList<Outcome>{kConfigured, refusal(2038), refusal(2038, u"发布状态已变化"_s), kPublished} << false
        << QStringList{u"get"_s, u"publish"_s, u"get"_s} << u"发布状态已变化"_s;
  }
  void aChangedStateReloadsOnceAndJudgesOnTheFreshStatus() {
    QFETCH(QList<Outcome>, answers);
    QFETCH(bool, reached);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);
    auto repository = std::make_shared<ScriptedPublicSpaceRepository>();
    for (const Outcome& answer : answers) repository->publications.push_back(answer);
    AgentPublicationViewModel viewModel(u"a"_s, repository);
    runTask(viewModel.load());
    QCOMPARE(runTask(viewModel.confirmAction(Action::publish)), reached);
    // The recorded calls prove that there was one reload. In the last row the fourth answer,
    // kPublished, stays unused.
    QCOMPARE(repository->publicationCalls, calls);
    QCOMPARE(viewModel.state().errorMessage.value_or(QString()), error);
    QVERIFY(!viewModel.state().isLoading && !viewModel.state().isSubmitting);
  }

  void failuresEndInTheState_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("requiresPermission");
    // The scripted message is the same in both rows. For 2022 the view model replaces it with its
    // own text and raises the permission flag; for 4003 it passes the server's message on.
    QTest::newRow("permission required") << 2022 << u"需要配置对外权限才能进行公开操作"_s << true;
    QTest::newRow("server message") << 4003 << u"无权操作"_s << false;
  }
  void failuresEndInTheState() {
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, requiresPermission);
    auto repository = std::make_shared<ScriptedPublicSpaceRepository>();
    repository->publications = {kConfigured, refusal(code, u"无权操作"_s)};
    AgentPublicationViewModel viewModel(u"a"_s, repository);
    runTask(viewModel.load());
    QVERIFY(!runTask(viewModel.confirmAction(Action::publish)));
    QCOMPARE(viewModel.state().errorMessage.value_or(QString()), message);
    QCOMPARE(viewModel.state().requiresPermissionConfiguration, requiresPermission);
    // A refused publish leaves the last known status in place.
    QVERIFY(viewModel.state().publication == kConfigured);
  }

  void beforeTheStatusLoadsTheSwitchIsOffAndDisabled() {
    auto repository = std::make_shared<ScriptedPublicSpaceRepository>();
    AgentPublicationViewModel viewModel(u"a"_s, repository);
    // Built before any status is loaded. The same widgets are checked again after the load, which
    // shows that they follow the view model without being rebuilt.
    AgentPublicationEntryRow row(&viewModel, true, {});
    AgentPublicationStatusInfoRow status(&viewModel, true);
    QCOMPARE(row.label(), u"公开到空间"_s);
    QVERIFY(!row.toggle()->isChecked());
    QVERIFY(!row.toggle()->isEnabled());
    QCOMPARE(status.value(), u"在线"_s);
    repository->publications.push_back(kPublished);
    runTask(viewModel.load());
    QCOMPARE(row.label(), u"下架公开"_s);
    QVERIFY(row.toggle()->isChecked() && row.toggle()->isEnabled());
    QCOMPARE(status.value(), u"公开-在线"_s);
  }

  void anAgentThatCannotBeManagedKeepsItsSwitch() {
    // The status alone would allow publishing, so the disabled switch comes from the second
    // argument.
    Host host({kConfigured}, false);
    QVERIFY(!host.row->toggle()->isEnabled());
    host.turn();
    // Gives a dialog the chance to appear, so its absence below means something.
    QCoreApplication::processEvents();
    QVERIFY(!host.dialog());
  }

  // The permission page comes first and the dialog only after it closed with the permission configured.
  void anUnconfiguredPermissionLeadsToThePageFirst() {
    // The answers serve the first load, the reload after the page closes and the publish itself.
    Host host({kUnconfigured, kConfigured, kPublished});
    host.turn();
    QTRY_COMPARE(host.permissionPagesOpened, 1);
    QCOMPARE(toastText(), u"需要配置对外权限才能进行公开操作"_s);
    // The gate is still shut, so the flow is waiting for the page and must not ask for
    // confirmation yet.
    QVERIFY(!host.dialog());
    host.permissionPage->open();
    QTRY_VERIFY(host.dialog());
    host.press(u"confirm"_s);
    QTRY_COMPARE(toastText(), u"公开成功"_s);
    QCOMPARE(host.row->label(), u"下架公开"_s);
    QVERIFY(host.row->toggle()->isChecked());
    QCOMPARE(host.repository->publicationCalls, (QStringList{u"get"_s, u"get"_s, u"publish"_s}));
  }

  void closingThePermissionPageUnconfiguredEndsTheFlow() {
    Host host({kUnconfigured, kUnconfigured});
    host.turn();
    QTRY_COMPARE(host.permissionPagesOpened, 1);
    host.permissionPage->open();
    // The second read is the check after the page closed. It still finds no permission, so the
    // flow stops and does not open the page again.
    QTRY_COMPARE(host.repository->publicationCalls.size(), 2);
    QCoreApplication::processEvents();
    QVERIFY(!host.dialog());
    QCOMPARE(host.permissionPagesOpened, 1);
  }

  void aPublishedAgentIsTakenDownAfterTheDialog_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirm") << true;
    QTest::newRow("cancel") << false;
  }
  void aPublishedAgentIsTakenDownAfterTheDialog() {
    QFETCH(bool, confirm);
    // The second answer is used up by confirming; in the cancel row it stays in the queue.
    Host host({kPublishedUnconfigured, AgentPublication{AgentPublicationStatus::unpublished, false}});
    host.turn();
    QTRY_VERIFY(host.dialog());
    QCOMPARE(host.permissionPagesOpened, 0);
    host.press(confirm ? u"confirm"_s : u"cancel"_s);
    if (confirm) {
      QTRY_COMPARE(toastText(), u"下架成功"_s);
      QCOMPARE(host.row->label(), u"公开到空间"_s);
    } else {
      QTRY_VERIFY(!host.dialog());
      QCoreApplication::processEvents();
      QCOMPARE(toastText(), QString());
      // Cancelling sends nothing: the one recorded call is the load.
      QCOMPARE(host.repository->publicationCalls, QStringList{u"get"_s});
    }
  }

  void aPublishRefusedForPermissionLeadsToThePageAndAsksAgain() {
    // The status says configured but the server disagrees with 2022. The flow then goes through
    // the page, a fresh read and a new dialog before the second publish.
    Host host({kConfigured, refusal(2022, u"请先配置默认对外权限"_s), kConfigured, kPublished});
    host.turn();
    QTRY_VERIFY(host.dialog());
    host.press(u"confirm"_s);
    QTRY_COMPARE(host.permissionPagesOpened, 1);
    // The first dialog must be gone before the gate opens, or the wait for the second one could be
    // met by the first.
    QTRY_VERIFY(!host.dialog());
    host.permissionPage->open();
    QTRY_VERIFY(host.dialog());
    host.press(u"confirm"_s);
    QTRY_COMPARE(toastText(), u"公开成功"_s);
    QCOMPARE(host.repository->publicationCalls, (QStringList{u"get"_s, u"publish"_s, u"get"_s, u"publish"_s}));
  }
};

QTEST_MAIN(AgentPublicationTest)
#include "tst_agent_publication.moc"
