#include <QtTest>
#include <memory>

#include "core/async/async_serial_queue.h"
#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Takes the key's turn, records its start, holds the turn until `release` completes, then records its end.
QCoro::Task<void> step(KeyedSerialQueue* queue, QString key, QString name, OneShot<int> release,
                       std::shared_ptr<QStringList> log) {
  const KeyedSerialQueue::Turn turn = co_await queue->acquire(key);
  log->append(name + QStringLiteral(" start"));
  co_await release.wait();
  log->append(name + QStringLiteral(" end"));
}

}  // namespace

class KeyedSerialQueueTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Steps of one key run one after another in the order they asked; another key's step does not wait for them.
  // The key's queue is gone once its last step has ended.
  void serialisesPerKeyOnly() {
    KeyedSerialQueue queue;
    auto log = std::make_shared<QStringList>();
    OneShot<int> releaseFirst;
    OneShot<int> releaseSecond;
    OneShot<int> releaseOther;
    runDetached(step(&queue, QStringLiteral("a"), QStringLiteral("a1"), releaseFirst, log));
    runDetached(step(&queue, QStringLiteral("a"), QStringLiteral("a2"), releaseSecond, log));
    runDetached(step(&queue, QStringLiteral("b"), QStringLiteral("b1"), releaseOther, log));
    QTRY_VERIFY(log->contains(QStringLiteral("b1 start")));
    QVERIFY(log->contains(QStringLiteral("a1 start")));
    QVERIFY(!log->contains(QStringLiteral("a2 start")));
    QCOMPARE(queue.pendingKeyCount(), 2);

    releaseOther.complete(0);
    QTRY_VERIFY(log->contains(QStringLiteral("b1 end")));
    QCOMPARE(queue.pendingKeyCount(), 1);
    QVERIFY(!log->contains(QStringLiteral("a2 start")));

    releaseSecond.complete(0);
    releaseFirst.complete(0);
    QTRY_VERIFY(log->contains(QStringLiteral("a2 end")));
    const QStringList keyA = log->filter(QRegularExpression(QStringLiteral("^a")));
    QCOMPARE(keyA, (QStringList{QStringLiteral("a1 start"), QStringLiteral("a1 end"), QStringLiteral("a2 start"),
                                QStringLiteral("a2 end")}));
    QCOMPARE(queue.pendingKeyCount(), 0);
  }
};

QTEST_GUILESS_MAIN(KeyedSerialQueueTest)
#include "tst_keyed_serial_queue.moc"
