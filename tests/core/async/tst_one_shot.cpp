#include <QtTest>
#include <memory>

#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Records how a waiter ended; `alive` lives in the waiting frame and expires when the frame is freed.
struct Ending {
  std::weak_ptr<int> frame;
  std::optional<int> value;
  bool abandoned = false;
};

QCoro::Task<void> waitOn(QCoro::Task<int> waiting, std::shared_ptr<Ending> ending) {
  const auto alive = std::make_shared<int>(0);
  ending->frame = alive;
  try {
    ending->value = co_await std::move(waiting);
  } catch (const OneShotAbandoned&) {
    ending->abandoned = true;
  }
}

}  // namespace

class OneShotTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Waiters resume on a later turn with the first result; later waiters get it at once.
  void deliversTheFirstResultToEveryWaiter() {
    OneShot<int> shot;
    auto first = std::make_shared<Ending>();
    auto second = std::make_shared<Ending>();
    runDetached(waitOn(shot.wait(), first));
    runDetached(waitOn(OneShot<int>(shot).wait(), second));
    shot.complete(7);
    shot.complete(8);
    QVERIFY(!first->value);
    QTRY_COMPARE(first->value, std::optional(7));
    QCOMPARE(second->value, std::optional(7));
    QCOMPARE(runTask(shot.wait()), 7);
  }

  // A one-shot whose every copy is dropped without a result frees its waiters: they resume with
  // OneShotAbandoned and their frames end. Dropping one copy of several abandons nothing.
  void anAbandonedWaitIsFreed() {
    auto ending = std::make_shared<Ending>();
    {
      std::optional<OneShot<int>> shot{std::in_place};
      OneShot<int> copy = *shot;
      runDetached(waitOn(shot->wait(), ending));
      QVERIFY(!ending->frame.expired());
      shot.reset();
      QTest::qWait(20);
      QVERIFY(!ending->frame.expired());
      QVERIFY(!ending->abandoned);
    }
    QTRY_VERIFY(ending->frame.expired());
    QVERIFY(ending->abandoned);
    QVERIFY(!ending->value);
  }

  void aFailureReachesTheWaiters() {
    OneShot<int> shot;
    shot.fail(std::make_exception_ptr(std::runtime_error("gone")));
    shot.complete(1);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(shot.wait()));
  }
};

QTEST_GUILESS_MAIN(OneShotTest)
#include "tst_one_shot.moc"
