/*
 * Tests how chat snapshots reach local storage: ChatSnapshotPersistenceCoordinator decides when to
 * write, and ChatRepositoryPersistenceLifecycle wraps it for foreground changes and disposal.
 * Snapshots are numbered by their update second, the clock moves by hand, and the fake store can
 * hold saves at a gate or make them fail. schedule writes after a debounce of 500, stage waits for
 * a forced write, and persistNow, flush and dispose write without waiting for the timer. Writes
 * run one at a time, and a newer snapshot must not be replaced by an older one.
 */
#include <QtTest>
#include <stdexcept>

#include "async_gate.h"
#include "chat_message_fixtures.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/chat_snapshot_persistence_coordinator.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// A snapshot told apart by its "updated_at" second.
FriendDmSnapshot snapshotNumber(int n) { return FriendDmSnapshot({.updatedAt = atSecond(n)}); }

// Turns snapshotNumber around: the distance from second 0 in microseconds, divided by a million,
// so 3,000,000 gives 3.
int numberOf(const FriendDmSnapshot& snapshot) {
  return int((snapshot.updatedAt().microsSinceEpoch() - atSecond(0).microsSinceEpoch()) / 1'000'000);
}

// Records what is written; saves can be held at a gate and made to fail.
class FakeChatLocalStore final : public ChatLocalStore {
 public:
  QCoro::Task<std::optional<FriendDmSnapshot>> read(QString) override { co_return std::nullopt; }
  // A save is counted and logged as started before it waits at the gate, and it is recorded only
  // after it got past the failure check. A failed save therefore leaves a "save-start" event but
  // no "saved" one.
  QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) override {
    ++started;
    events.append(u"save-start %1"_s.arg(numberOf(snapshot)));
    if (gate) co_await gate->wait();
    if (failures > 0) {
      --failures;
      throw std::runtime_error("disk full " + std::to_string(numberOf(snapshot)));
    }
    users.append(userId);
    saved.append(snapshot);
    events.append(u"saved %1"_s.arg(numberOf(snapshot)));
  }
  QCoro::Task<void> clear(QString) override { co_return; }

  QList<int> savedNumbers() const {
    QList<int> numbers;
    for (const FriendDmSnapshot& snapshot : saved) numbers.append(numberOf(snapshot));
    return numbers;
  }

  QList<FriendDmSnapshot> saved;
  QStringList users;
  QStringList events;
  int started = 0;
  // How many of the next saves fail. It is counted down after the gate, so with two saves queued
  // the one that gets through first takes the failure.
  int failures = 0;
  // Not owned, and null lets saves run straight through. Once opened, the gate also lets later
  // saves pass.
  AsyncGate* gate = nullptr;
};

using Outcome = std::shared_ptr<tovan::testing::detail::TaskOutcome<void>>;

// Starts the task without waiting for it.
Outcome start(QCoro::Task<void> task) {
  // The outcome is shared between the running task and the test. It collects `done` and the
  // exception, so a failure is looked at later instead of being thrown here.
  auto outcome = std::make_shared<tovan::testing::detail::TaskOutcome<void>>();
  [[maybe_unused]] auto driver = tovan::testing::detail::drive<void>(std::move(task), outcome);
  return outcome;
}

// Lets resumed waiters run.
void settle() {
  // Several rounds, since a resumed coroutine can post further events. Tests use it before
  // checking that something did not happen, where there is no condition to wait for.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

QString failureOf(const Outcome& outcome) {
  if (!outcome->error) return {};
  try {
    std::rethrow_exception(outcome->error);
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
}

// The coordinator holds a pointer to the clock, so the clock is declared first and destroyed last.
// The store is shared, which lets tests still look at it after moving the coordinator into a
// lifecycle.
struct Fixture {
  ManualClock clock;
  std::shared_ptr<FakeChatLocalStore> store = std::make_shared<FakeChatLocalStore>();
  std::unique_ptr<ChatSnapshotPersistenceCoordinator> coordinator =
      std::make_unique<ChatSnapshotPersistenceCoordinator>(u"u1"_s, store, ChatSnapshotCachePolicy(), &clock);
};

}  // namespace

class ChatSnapshotPersistenceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each schedule starts the wait again. The calls come at 0, 200 and 400, so the write is due at
  // 900: nothing at 899, snapshot 3 one step later.
  void debouncesScheduledSnapshots() {
    Fixture f;
    f.coordinator->schedule(snapshotNumber(1));
    f.clock.advance(200);
    f.coordinator->schedule(snapshotNumber(2));
    f.clock.advance(200);
    f.coordinator->schedule(snapshotNumber(3));
    f.clock.advance(499);
    settle();
    QVERIFY(f.store->saved.isEmpty());
    f.clock.advance(1);
    QVERIFY(waitUntil([&] { return !f.store->saved.isEmpty(); }));
    // Runs well past the times of the earlier timers to show that 1 and 2 are not written after
    // all.
    f.clock.advance(2000);
    settle();
    QCOMPARE(f.store->savedNumbers(), QList<int>({3}));
    QCOMPARE(f.store->users, QStringList({u"u1"_s}));
  }

  void stagedSnapshotWaitsForAForcedWrite() {
    Fixture f;
    // Staging sets no timer, so no amount of time writes this snapshot; the flush does.
    f.coordinator->stage(snapshotNumber(1));
    f.clock.advance(5000);
    settle();
    QVERIFY(f.store->saved.isEmpty());
    runTask(f.coordinator->flush());
    QCOMPARE(f.store->savedNumbers(), QList<int>({1}));

    // A later schedule replaces a staged snapshot and writes after the debounce.
    f.coordinator->stage(snapshotNumber(2));
    f.coordinator->schedule(snapshotNumber(3));
    f.clock.advance(500);
    QVERIFY(waitUntil([&] { return f.store->saved.size() == 2; }));
    QCOMPARE(f.store->savedNumbers(), QList<int>({1, 3}));

    // The debounce timer leaves a snapshot staged after it pending.
    f.coordinator->schedule(snapshotNumber(4));
    // Staging 5 takes the place of 4, and the timer started for 4 writes neither. Only the flush
    // brings 5 to the store.
    f.coordinator->stage(snapshotNumber(5));
    f.clock.advance(5000);
    settle();
    QCOMPARE(f.store->savedNumbers(), QList<int>({1, 3}));
    runTask(f.coordinator->flush());
    QCOMPARE(f.store->savedNumbers(), QList<int>({1, 3, 5}));
  }

  // persistNow takes over from the scheduled snapshot 1, and its task ends only when its own write
  // has ended. With the gate shut it has started one save and is not done; later the debounce time
  // passes without writing 1.
  void persistNowSupersedesAndCompletesAfterItsWrite() {
    Fixture f;
    AsyncGate gate;
    f.store->gate = &gate;
    f.coordinator->schedule(snapshotNumber(1));
    const Outcome now = start(f.coordinator->persistNow(snapshotNumber(2)));
    QVERIFY(waitUntil([&] { return f.store->started == 1; }));
    settle();
    QCOMPARE(f.store->started, 1);
    QVERIFY(!now->done);
    gate.open();
    QVERIFY(waitUntil([&] { return now->done; }));
    QVERIFY(!now->error);
    f.clock.advance(1000);
    settle();
    QCOMPARE(f.store->savedNumbers(), QList<int>({2}));
  }

  // The second save must not even start while the first is held, which the order of the events
  // proves. Overlapping saves could leave the older snapshot in storage.
  void writesOneAtATimeInOrder() {
    Fixture f;
    AsyncGate gate;
    f.store->gate = &gate;
    const Outcome first = start(f.coordinator->persistNow(snapshotNumber(1)));
    const Outcome second = start(f.coordinator->persistNow(snapshotNumber(2)));
    QVERIFY(waitUntil([&] { return f.store->started == 1; }));
    settle();
    QCOMPARE(f.store->started, 1);
    gate.open();
    QVERIFY(waitUntil([&] { return first->done && second->done; }));
    QCOMPARE(f.store->events, QStringList({u"save-start 1"_s, u"saved 1"_s, u"save-start 2"_s, u"saved 2"_s}));
  }

  void savesTheProjection() {
    Fixture f;
    // What is saved is a reduced form of the snapshot: the "not_sent" message is left out and the
    // "sending" one is kept.
    const DmMessage notSent = chatMessage({.clientMessageId = u"local-1"_s, .status = u"not_sent"_s});
    const DmMessage sending = chatMessage({.clientMessageId = u"local-2"_s, .status = u"sending"_s});
    const FriendDmSnapshot snapshot({.messagesByConversation = {{u"c1"_s, {notSent, sending}}}});
    runTask(f.coordinator->persistNow(snapshot));
    QCOMPARE(f.store->saved.size(), 1);
    QCOMPARE(f.store->saved.first().messagesByConversation().value(u"c1"_s), QList<DmMessage>({sending}));
  }

  void failedNewestSaveStaysPending_data() {
    QTest::addColumn<bool>("debounced");
    QTest::newRow("persistNow") << false;
    QTest::newRow("schedule") << true;
  }

  // A snapshot whose save failed is kept if nothing newer has replaced it, so the next flush can
  // write it. persistNow passes the error to its caller, while a debounced write has no caller to
  // tell.
  void failedNewestSaveStaysPending() {
    QFETCH(bool, debounced);
    Fixture f;
    f.store->failures = 1;
    if (debounced) {
      f.coordinator->schedule(snapshotNumber(1));
      f.clock.advance(500);
      // The failure counter reaching 0 is the sign that the timer's save was tried and threw.
      QVERIFY(waitUntil([&] { return f.store->failures == 0; }));
      settle();
    } else {
      const Outcome now = start(f.coordinator->persistNow(snapshotNumber(1)));
      QVERIFY(waitUntil([&] { return now->done; }));
      QCOMPARE(failureOf(now), u"disk full 1"_s);
    }
    QVERIFY(f.store->saved.isEmpty());
    // No timer retries on its own; the next flush does.
    f.clock.advance(5000);
    settle();
    QCOMPARE(f.store->started, 1);
    runTask(f.coordinator->flush());
    QCOMPARE(f.store->savedNumbers(), QList<int>({1}));
  }

  // Snapshot 1 fails when 2 has already been handed in. The first caller still gets the error, but
  // 1 is not put back as pending, or the flush at the end would write it over 2.
  void failedSaveOfASupersededSnapshotIsDropped() {
    Fixture f;
    AsyncGate gate;
    f.store->gate = &gate;
    f.store->failures = 1;
    const Outcome first = start(f.coordinator->persistNow(snapshotNumber(1)));
    settle();
    const Outcome second = start(f.coordinator->persistNow(snapshotNumber(2)));
    gate.open();
    QVERIFY(waitUntil([&] { return first->done && second->done; }));
    QCOMPARE(failureOf(first), u"disk full 1"_s);
    QVERIFY(!second->error);
    // The older snapshot must not come back over the newer one.
    runTask(f.coordinator->flush());
    QCOMPARE(f.store->savedNumbers(), QList<int>({2}));
  }

  // Three snapshots are at different stages: 1 is being saved, 2 waits in the queue and 3 waits
  // for its timer. Cancelling must drop 2 and 3, and it has to wait for 1, which can no longer be
  // stopped.
  void cancelSkipsQueuedWritesAndDropsThePending() {
    Fixture f;
    AsyncGate gate;
    f.store->gate = &gate;
    const Outcome running = start(f.coordinator->persistNow(snapshotNumber(1)));
    const Outcome queued = start(f.coordinator->persistNow(snapshotNumber(2)));
    f.coordinator->schedule(snapshotNumber(3));
    QVERIFY(waitUntil([&] { return f.store->started == 1; }));
    const Outcome cancel = start(f.coordinator->cancelPendingAndWait());
    settle();
    QVERIFY(!cancel->done);
    gate.open();
    QVERIFY(waitUntil([&] { return cancel->done && running->done && queued->done; }));
    // A skipped write ends its caller's task without an error, so the caller cannot tell it from a
    // finished save.
    QVERIFY(!queued->error);
    f.clock.advance(1000);
    settle();
    QCOMPARE(f.store->savedNumbers(), QList<int>({1}));

    // Later snapshots are written as usual.
    runTask(f.coordinator->persistNow(snapshotNumber(4)));
    QCOMPARE(f.store->savedNumbers(), QList<int>({1, 4}));
  }

  // Disposal writes what is still staged. Afterwards stage, schedule, persistNow, flush and a
  // second dispose are accepted but do nothing.
  void disposeWritesTheStagedSnapshotAndEndsWriting() {
    Fixture f;
    f.coordinator->stage(snapshotNumber(1));
    runTask(f.coordinator->dispose());
    QVERIFY(f.coordinator->isDisposed());
    QCOMPARE(f.store->savedNumbers(), QList<int>({1}));

    runTask(f.coordinator->persistNow(snapshotNumber(2)));
    f.coordinator->schedule(snapshotNumber(3));
    f.coordinator->stage(snapshotNumber(4));
    f.clock.advance(1000);
    runTask(f.coordinator->flush());
    runTask(f.coordinator->dispose());
    QCOMPARE(f.store->savedNumbers(), QList<int>({1}));
  }

  // A flush or a second dispose made during the disposal joins it, so all three tasks end with the
  // same error. The snapshot scheduled meanwhile is ignored.
  void callsWhileDisposingShareTheDisposal() {
    Fixture f;
    AsyncGate gate;
    f.store->gate = &gate;
    f.store->failures = 1;
    f.coordinator->schedule(snapshotNumber(1));
    const Outcome disposal = start(f.coordinator->dispose());
    settle();
    QVERIFY(f.coordinator->isDisposing());
    const Outcome flush = start(f.coordinator->flush());
    const Outcome again = start(f.coordinator->dispose());
    f.coordinator->schedule(snapshotNumber(2));
    gate.open();
    QVERIFY(waitUntil([&] { return disposal->done && flush->done && again->done; }));
    QCOMPARE(failureOf(disposal), u"disk full 1"_s);
    QCOMPARE(failureOf(flush), u"disk full 1"_s);
    QCOMPARE(failureOf(again), u"disk full 1"_s);
    // Disposal counts as complete even though its write failed, and the start count of 1 shows
    // that the failed snapshot is not tried again.
    QVERIFY(f.coordinator->isDisposed());
    QVERIFY(!f.coordinator->isDisposing());
    // The failed snapshot is not kept past disposal.
    runTask(f.coordinator->flush());
    QCOMPARE(f.store->started, 1);
  }

  void foregroundFlushFailureIsRaisedByTheNextFlushOnce() {
    Fixture f;
    // The lifecycle takes over the coordinator, which still points to the fixture's clock. Being
    // declared after the fixture, it is destroyed first.
    ChatRepositoryPersistenceLifecycle lifecycle(std::move(f.coordinator));
    f.store->failures = 2;
    lifecycle.stage(snapshotNumber(1));
    lifecycle.flushBeforeForegroundChange();
    settle();
    lifecycle.stage(snapshotNumber(2));
    lifecycle.flushBeforeForegroundChange();

    // Nobody waits for a foreground flush, so its failure is kept for the next flush. The first of
    // the two is reported, "disk full 1", and it is then forgotten: the flush after that succeeds
    // and writes 2.
    const Outcome first = start(lifecycle.flush());
    QVERIFY(waitUntil([&] { return first->done; }));
    QCOMPARE(failureOf(first), u"disk full 1"_s);
    runTask(lifecycle.flush());
    QCOMPARE(f.store->savedNumbers(), QList<int>({2}));
  }

  // Waits for the task and answers false if it threw, true if it did not, instead of passing the
  // exception on. The failed snapshot stayed pending, which is why the flush has something to
  // write.
  void continueAfterDetachedFailureTellsTheOutcome() {
    Fixture f;
    f.store->failures = 1;
    QVERIFY(!runTask(ChatRepositoryPersistenceLifecycle::continueAfterDetachedFailure(
        f.coordinator->persistNow(snapshotNumber(1)))));
    QVERIFY(runTask(ChatRepositoryPersistenceLifecycle::continueAfterDetachedFailure(f.coordinator->flush())));
    QCOMPARE(f.store->savedNumbers(), QList<int>({1}));
  }

  // The second column is the error the disposal must end with. When the socket and an earlier
  // foreground flush both failed, the socket's error is the one reported.
  void disposeRepositoryRunsEveryStep_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reported");
    QTest::newRow("nothing fails") << QString() << QString();
    QTest::newRow("first subscription") << u"cancel-1"_s << u"cancel-1"_s;
    QTest::newRow("teardown") << u"teardown"_s << u"teardown"_s;
    QTest::newRow("socket") << u"socket"_s << u"socket"_s;
    QTest::newRow("foreground flush") << u"foreground"_s << u"disk full 1"_s;
    QTest::newRow("socket before foreground flush") << u"socket foreground"_s << u"socket"_s;
    QTest::newRow("final flush") << u"final"_s << u"disk full 2"_s;
    QTest::newRow("stream close") << u"close"_s << u"close"_s;
  }

  // Whichever step fails, the later ones must still run, and the failure is raised at the end. The
  // steps are logged in the store's own event list, so their order against the final save can be
  // checked too.
  void disposeRepositoryRunsEveryStep() {
    QFETCH(QString, failing);
    QFETCH(QString, reported);
    Fixture f;
    ChatRepositoryPersistenceLifecycle lifecycle(std::move(f.coordinator));
    QStringList& steps = f.store->events;
    const auto step = [&steps, failing](const QString& name) {
      steps.append(name);
      // Compares whole words, so "socket foreground" makes the socket step fail. The name is
      // logged before the throw, so a failing step still counts as run.
      if (failing.split(u' ').contains(name)) throw std::runtime_error(name.toStdString());
    };
    if (failing.contains(u"foreground"_s)) {
      f.store->failures = 1;
      lifecycle.stage(snapshotNumber(1));
      lifecycle.flushBeforeForegroundChange();
    }
    // Makes the final save of snapshot 2 fail; in the foreground rows the failure above is meant
    // for snapshot 1.
    if (failing == u"final"_s) f.store->failures = 1;
    lifecycle.stage(snapshotNumber(2));

    // Not a coroutine itself: it throws while being called, before there is a task to await, and
    // disposal has to catch that as well.
    const auto socket = [step]() -> QCoro::Task<void> {
      step(u"socket"_s);
      return []() -> QCoro::Task<void> { co_return; }();
    };
    const auto teardown = [step]() -> QCoro::Task<void> {
      step(u"teardown"_s);
      return []() -> QCoro::Task<void> { co_return; }();
    };
    const Outcome disposal = start(lifecycle.disposeRepository(
        [step] { step(u"close"_s); }, {[step] { step(u"cancel-1"_s); }, [step] { step(u"cancel-2"_s); }}, socket,
        teardown));
    QVERIFY(waitUntil([&] { return disposal->done; }));
    QCOMPARE(failureOf(disposal), reported);
    QVERIFY(lifecycle.coordinator().isDisposed());
    // Starts of saves are taken out, so a failed final save leaves nothing in the list and "saved
    // 2" is expected in the other rows alone.
    steps.removeIf([](const QString& s) { return s.startsWith(u"save-start"_s) || s == u"saved 1"_s; });
    QStringList expected{u"cancel-1"_s, u"cancel-2"_s, u"teardown"_s, u"socket"_s};
    if (failing != u"final"_s) expected.append(u"saved 2"_s);
    // The stream is closed last, after the final save, even when that save failed.
    expected.append(u"close"_s);
    QCOMPARE(steps, expected);
  }
};

QTEST_GUILESS_MAIN(ChatSnapshotPersistenceTest)
#include "tst_chat_snapshot_persistence.moc"
