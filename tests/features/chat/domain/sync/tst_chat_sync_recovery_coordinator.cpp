/*
 * Checks the recovery that reads the sync version, loads the facts and reads the version again,
 * until both reads of an attempt agree, three attempts are used up or the caller is no longer
 * active. A script supplies these operations and counts their calls, so the tests can tell from
 * the counters how far a recovery went. Overlapping calls on one coordinator share a single run
 * and its outcome, including an exception.
 */
#include <QtTest>

#include "core/async/event_loop.h"
#include "core/errors/state_error.h"
#include "features/chat/domain/sync/chat_sync_recovery_coordinator.h"
#include "task_runner.h"

using namespace tovan;
using tovan::testing::runTask;

namespace {

// Answers the scripted sync versions in order (the last one repeats) and counts the loads.
struct ScriptedRecovery {
  QList<qint64> versions;
  int reads = 0;
  int loads = 0;
  bool active = true;
  // Deactivates after this many loads (-1: never).
  int deactivateAfterLoads = -1;

  ChatSyncRecoveryCoordinator::IsActive isActive() {
    // This and the two operations below capture the script by pointer, so it must outlive the
    // recovery; the tests declare it before the coordinator.
    return [this] { return active; };
  }
  ChatSyncRecoveryCoordinator::ReadSyncVersion read() {
    // The lambda is not a coroutine itself but passes the pointer to a static one. The parameter
    // lives in the coroutine frame, whereas captures would be lost if the lambda were destroyed
    // before the coroutine resumes.
    return [this]() -> QCoro::Task<qint64> { return readVersion(this); };
  }
  ChatSyncRecoveryCoordinator::LoadFacts load() {
    return [this]() -> QCoro::Task<void> { return loadFacts(this); };
  }

  static QCoro::Task<qint64> readVersion(ScriptedRecovery* self) {
    // Suspends first, so a recovery is still running when recover() returns and a second caller
    // can join it.
    co_await nextEventLoopTurn();
    // The index stops at the last entry: with two versions, the fifth read still gets the second
    // one.
    const qint64 version = self->versions.value(qMin<qsizetype>(self->reads, self->versions.size() - 1));
    ++self->reads;
    co_return version;
  }
  static QCoro::Task<void> loadFacts(ScriptedRecovery* self) {
    co_await nextEventLoopTurn();
    ++self->loads;
    // Compared after counting, so 1 deactivates at the end of the first load and -1 never matches.
    if (self->loads == self->deactivateAfterLoads) self->active = false;
  }
};

QCoro::Task<qint64> failingRead() {
  co_await nextEventLoopTurn();
  throw StateError(QStringLiteral("sync state unavailable"));
}

}  // namespace

class ChatSyncRecoveryCoordinatorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void attemptsUntilTheVersionHoldsStill_data() {
    QTest::addColumn<QList<qint64>>("versions");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("loads");
    // Reads 41, loads, reads 41: the version held still, so one load is enough.
    QTest::newRow("stable at once") << QList<qint64>{41, 41} << int(ChatSyncRecoveryResult::stable) << 1;
    // The first attempt sees 41 and then 42; the second reads 42 twice. The closing read of one
    // attempt does not serve as the opening read of the next.
    QTest::newRow("stable in the second attempt")
        << QList<qint64>{41, 42, 42, 42} << int(ChatSyncRecoveryResult::stable) << 2;
    // 41 comes back in each attempt, but only the two reads within an attempt are compared, and
    // these always differ.
    QTest::newRow("moving three times") << QList<qint64>{41, 42, 41, 42, 41, 42}
                                        << int(ChatSyncRecoveryResult::exhausted) << 3;
  }
  void attemptsUntilTheVersionHoldsStill() {
    QFETCH(QList<qint64>, versions);
    QFETCH(int, result);
    QFETCH(int, loads);
    ScriptedRecovery script{.versions = versions};
    ChatSyncRecoveryCoordinator coordinator;
    QCOMPARE(int(runTask(coordinator.recover(script.isActive(), script.read(), script.load()))), result);
    QCOMPARE(script.loads, loads);
    QCOMPARE(script.reads, 2 * loads);
    QVERIFY(!coordinator.isRunning());
  }

  void inactiveRecoveryEndsCanceledWithoutReadingFurther() {
    ScriptedRecovery script{.versions = {1, 2}, .deactivateAfterLoads = 1};
    ChatSyncRecoveryCoordinator coordinator;
    QCOMPARE(runTask(coordinator.recover(script.isActive(), script.read(), script.load())),
             ChatSyncRecoveryResult::canceled);
    // The load switches the script off, so the closing read is skipped.
    QCOMPARE(script.reads, 1);
  }

  // A second caller shares the running recovery; its own operations are never used.
  void concurrentCallerJoinsTheRunningRecovery() {
    ScriptedRecovery first{.versions = {7, 8, 8, 8}};
    ScriptedRecovery second{.versions = {1, 1}};
    ChatSyncRecoveryCoordinator coordinator;
    // The task starts at once and stops at its first suspension; it is kept so that it can be
    // awaited after the joining call.
    auto running = coordinator.recover(first.isActive(), first.read(), first.load());
    QVERIFY(coordinator.isRunning());
    // This result comes from the first script, which reads 7 and 8, then 8 and 8, and so loads
    // twice.
    QCOMPARE(runTask(coordinator.recover(second.isActive(), second.read(), second.load())),
             ChatSyncRecoveryResult::stable);
    QCOMPARE(runTask(std::move(running)), ChatSyncRecoveryResult::stable);
    QCOMPARE(first.loads, 2);
    QCOMPARE(second.reads + second.loads, 0);
    QVERIFY(!coordinator.isRunning());
    // Finished recoveries are forgotten: the next call runs its own operations.
    QCOMPARE(runTask(coordinator.recover(second.isActive(), second.read(), second.load())),
             ChatSyncRecoveryResult::stable);
    QCOMPARE(second.loads, 1);
  }

  void failedReadEndsTheRecoveryForEveryWaiter() {
    ScriptedRecovery script{.versions = {1}};
    ChatSyncRecoveryCoordinator coordinator;
    auto running = coordinator.recover(script.isActive(), failingRead, script.load());
    // This caller brings a working read, yet gets the error of the run it joined.
    auto joined = coordinator.recover(script.isActive(), script.read(), script.load());
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(std::move(running)));
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(std::move(joined)));
    // The opening read failed, so no load was reached.
    QCOMPARE(script.loads, 0);
    QVERIFY(!coordinator.isRunning());
  }
};

QTEST_GUILESS_MAIN(ChatSyncRecoveryCoordinatorTest)
#include "tst_chat_sync_recovery_coordinator.moc"
