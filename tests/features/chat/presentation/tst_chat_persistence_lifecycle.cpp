/*
 * Checks how chat persistence reacts when the application changes state or quits, and how failures
 * during disposal are reported. The controller turns a lifecycle state into a flush or a recovery
 * request on the bound FakeTarget, which counts the calls and fails on demand. States arrive
 * through handleLifecycleState or through signals of qApp, and both routes end in the same
 * counters. The last two tests use ChatDisposeErrorBoundary alone: it runs a step, hands the
 * step's error to a callback and still finishes its own task.
 */
#include <QtTest>
#include <stdexcept>

#include "core/async/event_loop.h"
#include "features/chat/presentation/page/chat_persistence_lifecycle_controller.h"

using namespace tovan;

namespace {

// Counts the store calls; can fail at the call or after a turn of the event loop.
class FakeTarget final : public ChatPersistenceLifecycleTarget {
 public:
  enum class Failure { none, atCall, later };
  int flushes = 0;
  int recoveries = 0;
  Failure failure = Failure::none;

  QCoro::Task<void> flushPendingChatPersistence() override {
    // Counted before step() can throw, so a failed call shows up in the totals as well.
    ++flushes;
    return step();
  }
  QCoro::Task<void> requestChatSyncRecovery() override {
    ++recoveries;
    return step();
  }

 private:
  // Deliberately not a coroutine: the atCall exception leaves the call itself, before a task
  // exists. In later() the exception is kept in the task and surfaces when that is awaited.
  QCoro::Task<void> step() {
    if (failure == Failure::atCall) throw std::runtime_error("at call");
    return later(failure == Failure::later);
  }
  static QCoro::Task<void> later(bool fail) {
    co_await nextEventLoopTurn();
    if (fail) throw std::runtime_error("later");
  }
};

QCoro::Task<void> failingLater() {
  co_await nextEventLoopTurn();
  throw std::runtime_error("clean-up failed later");
}

template <typename T>
void awaitReady(QCoro::Task<T>& task) {
  // The QTRY macro spins the event loop, which the awaited turn needs. On a timeout it returns
  // from this helper alone, so the calling test carries on, marked as failed.
  QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 2000);
}

}  // namespace

class ChatPersistenceLifecycleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void mapsQtApplicationStates() {
    QCOMPARE(appLifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);
    QCOMPARE(appLifecycleStateOf(Qt::ApplicationInactive), AppLifecycleState::inactive);
    QCOMPARE(appLifecycleStateOf(Qt::ApplicationHidden), AppLifecycleState::hidden);
    // detached has no row here; it is reached through aboutToQuit instead.
    QCOMPARE(appLifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
  }

  void actsByState_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("flushes");
    QTest::addColumn<int>("recoveries");
    QTest::newRow("resumed: recover") << int(AppLifecycleState::resumed) << 0 << 1;
    QTest::newRow("hidden: nothing") << int(AppLifecycleState::hidden) << 0 << 0;
    QTest::newRow("inactive: flush") << int(AppLifecycleState::inactive) << 1 << 0;
    QTest::newRow("paused: flush") << int(AppLifecycleState::paused) << 1 << 0;
    QTest::newRow("detached: flush") << int(AppLifecycleState::detached) << 1 << 0;
  }

  void actsByState() {
    QFETCH(int, state);
    QFETCH(int, flushes);
    QFETCH(int, recoveries);
    auto target = std::make_shared<FakeTarget>();
    ChatPersistenceLifecycleController controller;
    controller.bind(target);
    controller.handleLifecycleState(AppLifecycleState(state));
    QCOMPARE(target->flushes, flushes);
    QCOMPARE(target->recoveries, recoveries);
  }

  void qtNotificationsReachTheController() {
    auto target = std::make_shared<FakeTarget>();
    ChatPersistenceLifecycleController controller;
    controller.bind(target);
    // aboutToQuit is a private signal that cannot be emitted from outside, so it is invoked by
    // name; the application keeps running.
    QMetaObject::invokeMethod(qApp, "aboutToQuit");  // detached
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(target->flushes, 1);
    QCOMPARE(target->recoveries, 1);
  }

  void failuresAreDroppedAndCallsOverlap() {
    auto target = std::make_shared<FakeTarget>();
    ChatPersistenceLifecycleController controller;
    controller.bind(target);
    target->failure = FakeTarget::Failure::atCall;
    controller.handleLifecycleState(AppLifecycleState::inactive);
    // The mode is read when a call starts, so this leaves the first flush alone and applies to the
    // next two calls, which are both started before the loop turns.
    target->failure = FakeTarget::Failure::later;
    controller.handleLifecycleState(AppLifecycleState::paused);
    controller.handleLifecycleState(AppLifecycleState::resumed);
    // Lets both pending tasks fail while the controller and target are alive. Expected totals:
    // inactive and paused give 2 flushes, resumed gives 1 recovery.
    QTest::qWait(20);
    QCOMPARE(target->flushes, 2);
    QCOMPARE(target->recoveries, 1);
  }

  void unboundAndDisposedDoNothing() {
    auto target = std::make_shared<FakeTarget>();
    ChatPersistenceLifecycleController controller;
    controller.handleLifecycleState(AppLifecycleState::inactive);  // no store bound
    controller.bind(target);
    controller.bind(nullptr);
    controller.handleLifecycleState(AppLifecycleState::inactive);
    QCOMPARE(target->flushes, 0);

    controller.bind(target);
    controller.dispose();
    QVERIFY(controller.isDisposed());
    QVERIFY(!controller.isBound());
    // Disposal is final: a later bind has no effect, and neither direct states nor qApp signals
    // reach the target. A second dispose is allowed.
    controller.bind(target);
    controller.handleLifecycleState(AppLifecycleState::paused);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    controller.dispose();
    QCOMPARE(target->flushes, 0);
    QCOMPARE(target->recoveries, 0);
  }

  void boundaryReportsEveryFailureOnce() {
    QStringList reports;
    ChatDisposeErrorBoundary boundary(
        [&](std::exception_ptr error, const QString& context) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            reports << QString::fromUtf8(e.what()) + QStringLiteral(" / ") + context;
          }
        },
        QStringLiteral("ctx"));

    auto ok = boundary.run([]() -> QCoro::Task<void> { co_return; });
    awaitReady(ok);
    // Without a co_ keyword this lambda is a plain function, so it throws before returning a task;
    // run() has to catch around the call as well as around the await.
    auto atCall = boundary.run([]() -> QCoro::Task<void> { throw std::runtime_error("before returning"); });
    awaitReady(atCall);
    auto later = boundary.run([] { return failingLater(); });
    awaitReady(later);
    QCOMPARE(reports,
             (QStringList{QStringLiteral("before returning / ctx"), QStringLiteral("clean-up failed later / ctx")}));
  }

  void throwingReporterDoesNotFailTheRun() {
    ChatDisposeErrorBoundary boundary([](std::exception_ptr, const QString&) { throw std::runtime_error("reporter"); });
    auto task = boundary.run([] { return failingLater(); });
    awaitReady(task);  // completes: neither the step's nor the reporter's error escapes
  }
};

QTEST_MAIN(ChatPersistenceLifecycleTest)
#include "tst_chat_persistence_lifecycle.moc"
