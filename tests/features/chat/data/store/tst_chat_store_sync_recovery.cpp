/*
 * Checks how ChatStoreSyncRecovery schedules its passes: it joins requests made during a pass,
 * retries after a failed pass and stops when closed. A pass runs the pending step and then the
 * facts step, both faked here by counters in one Steps object that the port's lambdas refer to.
 * Holding the facts gate shut keeps a pass in flight, and the manual clock decides when a retry
 * delay ends.
 */
#include <QtTest>
#include <stdexcept>

#include "async_gate.h"
#include "features/chat/data/store/chat_store_sync_recovery.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// One pass's steps: counted, the first facts step held by a gate, the first pending step failing on demand.
struct Steps {
  bool open = true;
  bool failFirstPendingStep = false;
  int pendingCalls = 0;
  int factsCalls = 0;
  AsyncGate factsGate;
};

QCoro::Task<void> pendingStep(Steps* steps) {
  // The count goes up before the test for the first call, so call 1 can throw and call 2, the
  // retry, goes through.
  if (++steps->pendingCalls == 1 && steps->failFirstPendingStep) throw std::runtime_error("journal unreadable");
  co_return;
}

QCoro::Task<ChatSyncRecoveryResult> factsStep(Steps* steps) {
  // Counted before the wait, so a test can tell that a pass has reached the gate and is held
  // there.
  ++steps->factsCalls;
  co_await steps->factsGate.wait();
  co_return ChatSyncRecoveryResult::stable;
}

ChatStoreSyncRecovery::Port portOver(Steps& steps) {
  return {.isOpen = [&steps] { return steps.open; },
          .recoverPendingOperations = [&steps] { return pendingStep(&steps); },
          .recoverFacts = [&steps] { return factsStep(&steps); }};
}

}  // namespace

class ChatStoreSyncRecoveryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void requestsDuringAPassAreDrainedByOneMorePass() {
    ManualClock clock;
    Steps steps;
    ChatStoreSyncRecovery recovery(clock, portOver(steps));

    // The task is kept and not awaited yet: the pass must still be running when the next two
    // requests arrive.
    QCoro::Task<ChatSyncRecoveryResult> first = recovery.requestChatSyncRecovery();
    QTRY_COMPARE(steps.factsCalls, 1);
    recovery.requestChatSyncRecoveryInternal();
    recovery.requestChatSyncRecoveryInternal();
    steps.factsGate.open();

    QCOMPARE(runTask(std::move(first)), ChatSyncRecoveryResult::stable);
    QTRY_COMPARE(steps.factsCalls, 2);
    // Gives a wrong third pass time to start, since the count of 2 alone could be read too early.
    QTest::qWait(20);
    QCOMPARE(steps.factsCalls, 2);  // both later requests were handled by the one extra pass
    QCOMPARE(steps.pendingCalls, 2);
  }

  void aFailedPendingStepRetriesAfterTheDelayAndCountsRequestsMeanwhile() {
    ManualClock clock;
    Steps steps;
    steps.failFirstPendingStep = true;
    // Opened in advance, so nothing but the retry delay can hold a pass back in this test.
    steps.factsGate.open();
    ChatStoreSyncRecovery recovery(clock, portOver(steps));

    recovery.requestChatSyncRecoveryInternal();
    QTRY_COMPARE(clock.activeTimerCount(), 1);
    QCOMPARE(steps.pendingCalls, 1);
    // The throw ended the pass before its facts step; only the retry, with two pending calls in
    // total, gets that far.
    QCOMPARE(steps.factsCalls, 0);

    recovery.requestChatSyncRecoveryInternal();  // counted only while the delay runs
    QTest::qWait(20);
    QCOMPARE(steps.pendingCalls, 1);

    clock.advance(ChatSyncRecoveryRetryBackoff::kInitialDelayMs - 1);
    QCOMPARE(steps.pendingCalls, 1);
    clock.advance(1);
    QTRY_COMPARE(steps.factsCalls, 1);
    QCOMPARE(steps.pendingCalls, 2);
  }

  void anExplicitRequestSkipsTheDelayAndAClosedGateCancels() {
    ManualClock clock;
    Steps steps;
    steps.failFirstPendingStep = true;
    steps.factsGate.open();
    ChatStoreSyncRecovery recovery(clock, portOver(steps));
    recovery.requestChatSyncRecoveryInternal();
    QTRY_COMPARE(clock.activeTimerCount(), 1);

    // The clock hasn't moved since the failure, so this pass can't come from the retry timer.
    QCOMPARE(runTask(recovery.requestChatSyncRecovery()), ChatSyncRecoveryResult::stable);
    QCOMPARE(steps.factsCalls, 1);

    steps.open = false;
    QCOMPARE(runTask(recovery.requestChatSyncRecovery()), ChatSyncRecoveryResult::canceled);
    // Still the failed call and the explicit one: the canceled request ran no step.
    QCOMPARE(steps.pendingCalls, 2);
  }
};

QTEST_GUILESS_MAIN(ChatStoreSyncRecoveryTest)
#include "tst_chat_store_sync_recovery.moc"
