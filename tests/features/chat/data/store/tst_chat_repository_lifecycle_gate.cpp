/*
 * Tests a gate that hands out tokens while it is open and runs asynchronous actions whose results
 * count only if it is still open when they end. The action used here starts at once and then waits
 * for the test, so the gate can be closed between its start and its end.
 */
#include <QtTest>

#include <stdexcept>

#include "core/async/one_shot.h"
#include "core/errors/state_error.h"
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Outcome = ChatRepositoryLifecycleOutcome<int>;

// An action that waits for `release`, then answers `value` or throws.
std::function<QCoro::Task<int>()> heldAction(OneShot<bool> release, int* starts, bool fails = false) {
  return [release, starts, fails]() -> QCoro::Task<int> {
    ++*starts;
    // The inner coroutine takes its values as parameters, which are copied into its frame.
    // Captures would be lost with the temporary lambda at the first suspension.
    return [](OneShot<bool> gate, bool shouldFail) -> QCoro::Task<int> {
      co_await gate.wait();
      if (shouldFail) throw std::runtime_error("boom");
      co_return 7;
    }(release, fails);
  };
}

}  // namespace

class TestChatRepositoryLifecycleGate : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void capturesUntilClosedAndNeverReopens() {
    ChatRepositoryLifecycleGate gate;
    const auto token = gate.capture();
    QVERIFY(token);
    QCOMPARE(token->generation, 0);
    QVERIFY(gate.isCurrent(*token));

    // Closing twice moves the generation once, from 0 to 1. Even a token with generation 1 is not
    // current, as a closed gate accepts none.
    gate.close();
    gate.close();
    QVERIFY(!gate.isOpen());
    QCOMPARE(gate.generation(), 1);
    QVERIFY(!gate.capture());
    QVERIFY(!gate.isCurrent(*token));
    QVERIFY(!gate.isCurrent(ChatRepositoryLifecycleToken{1}));
  }

  void runOnClosedGateDoesNotStartTheAction() {
    ChatRepositoryLifecycleGate gate;
    gate.close();
    int starts = 0;
    const Outcome outcome = runTask(gate.run(heldAction(OneShot<bool>(), &starts)));
    QVERIFY(!outcome.isAccepted());
    QCOMPARE(starts, 0);
  }

  // Closing during the run hides both a value and an exception behind a rejected outcome; an
  // exception reaches the caller only while the gate is open.
  void runOutcome_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("closeWhileRunning");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("raises");
    QTest::newRow("completes while current") << false << false << true << false;
    QTest::newRow("completes after close: dropped") << false << true << false << false;
    QTest::newRow("fails while current: raised") << true << false << false << true;
    QTest::newRow("fails after close: swallowed") << true << true << false << false;
  }

  void runOutcome() {
    QFETCH(bool, fails);
    QFETCH(bool, closeWhileRunning);
    QFETCH(bool, accepted);
    QFETCH(bool, raises);

    ChatRepositoryLifecycleGate gate;
    OneShot<bool> release;
    int starts = 0;
    auto running = gate.run(heldAction(release, &starts, fails));
    // run calls the action before anyone awaits the task, so the close below falls in the middle
    // of it.
    QCOMPARE(starts, 1);
    if (closeWhileRunning) gate.close();
    release.complete(true);

    try {
      const Outcome outcome = runTask(std::move(running));
      QVERIFY(!raises);
      QCOMPARE(outcome.isAccepted(), accepted);
      if (accepted) QCOMPARE(outcome.value(), 7);
    } catch (const std::runtime_error& error) {
      QVERIFY(raises);
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("boom"));
    }
  }

  void rejectedOutcomeHasNoValue() {
    try {
      Outcome::rejected().value();
      QFAIL("expected a state error");
    } catch (const StateError& error) {
      QCOMPARE(error.message(), QStringLiteral("A rejected lifecycle outcome has no value."));
    }
    // The void outcome holds no value, yet asking a rejected one for it must throw as well.
    QVERIFY_THROWS_EXCEPTION(StateError, ChatRepositoryLifecycleOutcome<void>::rejected().value());
  }
};

QTEST_GUILESS_MAIN(TestChatRepositoryLifecycleGate)
#include "tst_chat_repository_lifecycle_gate.moc"
