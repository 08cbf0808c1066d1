/*
 * Checks the order of calls that starting, closing, quitting and resizing make on the window and
 * tray. Fakes write each call as a short text into a list, and the tests compare that list as a
 * whole, so a missing, extra or misplaced call fails. Fixture joins the lifecycle adapter, the
 * shutdown controller and a manual clock: quitting goes through the adapter to the shutdown
 * callback, which runs a logging hook. Delays pass only when a test advances the clock.
 */
#include <QtTest>
#include <stdexcept>

#include "desktop/desktop_lifecycle.h"
#include "desktop/desktop_shutdown_controller.h"
#include "desktop/desktop_window_layout.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Records every call of the window and tray controllers into one log.
struct CallLog {
  // Window, tray and hook share this one list, which is what makes their relative order visible.
  QStringList calls;
};

// Logs and finishes without suspending. A QCoro task runs as soon as it is called, so the entry is
// there before the caller awaits anything.
class FakeWindow final : public DesktopWindowController {
 public:
  explicit FakeWindow(CallLog* log) : m_log(log) {}
  QCoro::Task<void> setPreventClose(bool prevent) override {
    m_log->calls << (prevent ? QStringLiteral("preventClose:on") : QStringLiteral("preventClose:off"));
    co_return;
  }
  QCoro::Task<void> waitUntilReadyToShow() override { return record(QStringLiteral("ready")); }
  QCoro::Task<void> show() override { return record(QStringLiteral("show")); }
  QCoro::Task<void> focus() override { return record(QStringLiteral("focus")); }
  QCoro::Task<void> restore() override { return record(QStringLiteral("restore")); }
  QCoro::Task<void> hide() override { return record(QStringLiteral("hide")); }
  QCoro::Task<void> minimize() override { return record(QStringLiteral("minimize")); }
  QCoro::Task<void> destroy() override { return record(QStringLiteral("destroy")); }

 private:
  QCoro::Task<void> record(QString call) {
    m_log->calls << call;
    co_return;
  }
  // Not owned; the log must outlive the fake.
  CallLog* m_log;
};

// With failing set, initialize() and destroy() log first and throw afterwards, so the log still
// shows the attempt.
class FakeTray final : public DesktopTrayController {
 public:
  FakeTray(CallLog* log, bool failing) : m_log(log), m_failing(failing) {}
  QCoro::Task<void> initialize() override {
    m_log->calls << QStringLiteral("tray:init");
    if (m_failing) throw std::runtime_error("no tray");
    co_return;
  }
  QCoro::Task<void> popUpContextMenu() override {
    m_log->calls << QStringLiteral("tray:menu");
    co_return;
  }
  QCoro::Task<void> destroy() override {
    m_log->calls << QStringLiteral("tray:destroy");
    // Destroying fails too, which makes the quit tests prove that later steps run despite it.
    if (m_failing) throw std::runtime_error("no tray");
    co_return;
  }

 private:
  CallLog* m_log;
  bool m_failing;
};

// Member order matters: the adapter's initializer takes the addresses of log and clock and
// captures the fixture for shutdown, so the adapter is declared last and destroyed first.
struct Fixture {
  // trayChecked: the tray's delayed look-up has run.
  explicit Fixture(bool trayFails = false, bool trayChecked = true)
      : adapter(
            std::make_shared<FakeWindow>(&log), std::make_shared<FakeTray>(&log, trayFails),
            [this]() -> QCoro::Task<void> { return shutdown.shutdown(); }, &clock.clock) {
    // The lambda is not a coroutine itself. It returns hook(), whose frame holds the fixture
    // pointer, so nothing depends on the lambda's captures after the call.
    shutdown.addHook([this]() -> QCoro::Task<void> { return hook(); });
    runTask(adapter.initialize());
    // Advancing by the full delay makes the look-up due now.
    if (trayChecked) clock.clock.advance(DesktopLifecycleController::kTrayCheckDelayMs);
    // Start-up calls are dropped so that a test sees just what it caused itself.
    log.calls.clear();
  }
  QCoro::Task<void> hook() {
    log.calls << QStringLiteral("hook");
    co_return;
  }
  CallLog log;
  ScopedManualClock clock;
  DesktopShutdownController shutdown;
  DesktopLifecyclePluginAdapter adapter;
};

// Notes each layout step as text, with booleans as 0 or 1. The step equal to failOn throws before
// it is noted, so it is absent from the list.
class RecordingLayoutPort final : public DesktopWindowLayoutPort {
 public:
  explicit RecordingLayoutPort(QStringList* calls, QString failOn = {}) : m_calls(calls), m_failOn(std::move(failOn)) {}
  QCoro::Task<void> setResizable(bool r) override { return step(QStringLiteral("resizable:%1").arg(r)); }
  QCoro::Task<void> setMinimumSize(int w, int h) override { return step(QStringLiteral("min:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> setMaximumSize(int w, int h) override { return step(QStringLiteral("max:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> setSize(int w, int h) override { return step(QStringLiteral("size:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> center() override { return step(QStringLiteral("center")); }

 private:
  QCoro::Task<void> step(QString call) {
    if (call == m_failOn) throw std::runtime_error("window refused");
    *m_calls << call;
    co_return;
  }
  QStringList* m_calls;
  QString m_failOn;
};

}  // namespace

class DesktopLifecycleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The window shows first; the tray is looked up a moment later, and a failed look-up leaves it unset.
  void initializeShowsFirstAndLooksUpTheTrayLater() {
    CallLog log;
    ScopedManualClock clock;
    // The shutdown callback is empty because this test never quits.
    DesktopLifecyclePluginAdapter adapter(std::make_shared<FakeWindow>(&log), std::make_shared<FakeTray>(&log, true),
                                          {}, &clock.clock);
    runTask(adapter.initialize());
    const QStringList shown{QStringLiteral("preventClose:on"), QStringLiteral("ready"), QStringLiteral("show"),
                            QStringLiteral("focus")};
    QCOMPARE(log.calls, shown);
    // One millisecond short of the delay nothing may happen yet; the last millisecond below
    // triggers the look-up.
    clock.clock.advance(DesktopLifecycleController::kTrayCheckDelayMs - 1);
    QCOMPARE(log.calls, shown);
    QVERIFY(!adapter.controller().isTrayChecked());
    // Must be registered before the warning appears. Qt Test also fails the test if the message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "Tray unavailable: no tray");
    clock.clock.advance(1);
    QCOMPARE(log.calls, shown + QStringList{QStringLiteral("tray:init")});
    QVERIFY(adapter.controller().isTrayChecked());
    // Checked means the look-up has run, ready means it succeeded; a failed look-up sets the first
    // alone.
    QVERIFY(!adapter.controller().isTrayReady());
  }

  // A close before the look-up looks the tray up first: with a tray the window hides, without one the client
  // quits. The delayed look-up does not run again.
  void closeBeforeTheTrayLookUp_data() {
    QTest::addColumn<bool>("trayFails");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("tray") << false << QStringList{QStringLiteral("tray:init"), QStringLiteral("hide")};
    QTest::newRow("no tray") << true
                             << QStringList{QStringLiteral("tray:init"), QStringLiteral("tray:destroy"),
                                            QStringLiteral("hook"), QStringLiteral("preventClose:off"),
                                            QStringLiteral("destroy")};
  }
  void closeBeforeTheTrayLookUp() {
    QFETCH(bool, trayFails);
    QFETCH(QStringList, calls);
    Fixture f(trayFails, /*trayChecked=*/false);
    // Expected in the failing row alone, since an announced message that does not arrive fails the
    // test.
    if (trayFails) QTest::ignoreMessage(QtWarningMsg, "Tray unavailable: no tray");
    runTask(f.adapter.controller().handleWindowClose());
    QCOMPARE(f.log.calls, calls);
    // The look-up scheduled by initialize() would fall due here; the log has to stay as it was.
    f.clock.clock.advance(DesktopLifecycleController::kTrayCheckDelayMs);
    QCOMPARE(f.log.calls, calls);
  }

  void closeHidesAndTrayShowBringsItBack() {
    Fixture f;
    runTask(f.adapter.controller().handleWindowClose());
    QCOMPARE(f.log.calls, QStringList{QStringLiteral("hide")});
    f.log.calls.clear();
    f.adapter.onTrayMenuItem(QStringLiteral("show"));
    QCOMPARE(f.log.calls, (QStringList{QStringLiteral("show"), QStringLiteral("restore"), QStringLiteral("focus")}));
    f.log.calls.clear();
    // An unknown menu item leaves no entry, so the minimize call is the single one logged.
    f.adapter.onTrayMenuItem(QStringLiteral("unknown"));
    f.adapter.onWindowMinimize();
    QCOMPARE(f.log.calls, QStringList{QStringLiteral("minimize")});
  }

  // The tray is destroyed even though it never came up, and its exception does not keep the hook
  // or the window's end from running.
  void closeWithoutTrayQuits() {
    Fixture f(/*trayFails=*/true);
    runTask(f.adapter.controller().handleWindowClose());
    QCOMPARE(f.log.calls, (QStringList{QStringLiteral("tray:destroy"), QStringLiteral("hook"),
                                       QStringLiteral("preventClose:off"), QStringLiteral("destroy")}));
  }

  // Close prevention is lifted before the window is destroyed, after the hooks have run. The
  // second quit and the close add no calls.
  void quitRunsOnceAndCloseDuringQuitDestroysOnce() {
    Fixture f;
    f.adapter.onTrayMenuItem(QStringLiteral("quit"));
    f.adapter.onTrayMenuItem(QStringLiteral("quit"));
    runTask(f.adapter.controller().handleWindowClose());
    QCOMPARE(f.log.calls, (QStringList{QStringLiteral("tray:destroy"), QStringLiteral("hook"),
                                       QStringLiteral("preventClose:off"), QStringLiteral("destroy")}));
    QVERIFY(f.shutdown.isShuttingDown());
  }

  // A double click at the same clock time as the left click is swallowed, giving one show. After
  // 400 ms the next click counts again, giving two.
  void trayClickIsDebounced() {
    Fixture f;
    f.adapter.onTrayActivated(TrayActivation::LeftClick);
    f.adapter.onTrayActivated(TrayActivation::DoubleClick);
    QCOMPARE(f.log.calls.count(QStringLiteral("show")), 1);
    f.clock.clock.advance(400);
    f.adapter.onTrayActivated(TrayActivation::LeftClick);
    QCOMPARE(f.log.calls.count(QStringLiteral("show")), 2);
    f.log.calls.clear();
    // The clock has not moved since the last accepted click, yet the right click still opens the
    // menu: the debounce does not cover it. A middle click does nothing.
    f.adapter.onTrayActivated(TrayActivation::RightClick);
    f.adapter.onTrayActivated(TrayActivation::MiddleClick);
    QCOMPARE(f.log.calls, QStringList{QStringLiteral("tray:menu")});
  }

  void shutdownHooksRunInOrderDespiteFailures() {
    DesktopShutdownController shutdown;
    QStringList ran;
    // Without a co_ keyword this lambda is an ordinary function, so it throws from the call itself
    // and not from the awaited task. The controller has to catch both kinds.
    shutdown.addHook([&ran]() -> QCoro::Task<void> {
      ran << QStringLiteral("a");
      throw std::runtime_error("a failed");
    });
    shutdown.addHook([&ran]() -> QCoro::Task<void> {
      ran << QStringLiteral("b");
      co_return;
    });
    runTask(shutdown.shutdown());
    // A second shutdown must not run the hooks again: the list stays at a, b.
    runTask(shutdown.shutdown());
    QCOMPARE(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  }

  // Mode is the number of the layout enum: 0 for login, 1 for main. Login pins the size by equal
  // minimum and maximum. Main raises the maximum first, because its minimum of 960x640 would
  // exceed a maximum of 390x844 left from login.
  void layoutSteps_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("login") << 0 << QString()
                           << QStringList{QStringLiteral("resizable:0"), QStringLiteral("min:390x844"),
                                          QStringLiteral("max:390x844"), QStringLiteral("size:390x844"),
                                          QStringLiteral("center")};
    QTest::newRow("main") << 1 << QString()
                          << QStringList{QStringLiteral("max:10000x10000"), QStringLiteral("min:960x640"),
                                         QStringLiteral("resizable:1"), QStringLiteral("size:1280x720"),
                                         QStringLiteral("center")};
    // The third step throws, so the first two remain and size and center are never reached. The
    // exception must not leave apply(), or runTask() would fail the test.
    QTest::newRow("failure stops silently")
        << 1 << QStringLiteral("resizable:1")
        << QStringList{QStringLiteral("max:10000x10000"), QStringLiteral("min:960x640")};
  }

  void layoutSteps() {
    QFETCH(int, mode);
    QFETCH(QString, failOn);
    QFETCH(QStringList, expected);
    QStringList calls;
    DesktopWindowLayoutController controller(std::make_shared<RecordingLayoutPort>(&calls, failOn));
    runTask(controller.apply(static_cast<DesktopWindowLayoutMode>(mode)));
    QCOMPARE(calls, expected);
  }
};

QTEST_GUILESS_MAIN(DesktopLifecycleTest)
#include "tst_desktop_lifecycle.moc"
