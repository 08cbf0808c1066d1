#include <pthread.h>
#include <sched.h>

#include <QtTest>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/async/worker_thread.h"

using namespace tovan;

namespace worker_thread_test {

// What the worker saw of itself.
struct Seen {
  std::string name;
  std::optional<int> processors;
};

Seen seenByThisThread() {
  Seen seen;
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0) seen.name = name;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) seen.processors = CPU_COUNT(&allowed);
  return seen;
}

}  // namespace worker_thread_test

using namespace worker_thread_test;

class WorkerThreadTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void runsItsWork_data() {
    QTest::addColumn<bool>("detached");
    QTest::newRow("joined by its end") << false;
    QTest::newRow("detached") << true;
  }

  // A joined worker has run once its owner has ended; a detached one runs on its own.
  void runsItsWork() {
    QFETCH(bool, detached);
    auto ran = std::make_shared<std::promise<Seen>>();
    std::future<Seen> seen = ran->get_future();
    {
      const WorkerThread worker(
          "tovan-test-worker", [ran] { ran->set_value(seenByThisThread()); },
          detached ? WorkerThread::Ending::detached : WorkerThread::Ending::joined);
      QVERIFY(worker.started());
    }
    if (!detached) QCOMPARE(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    QCOMPARE(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The kernel keeps the first 15 bytes of a thread's name.
    QCOMPARE(QString::fromStdString(seen.get().name), QStringLiteral("tovan-test-work"));
  }

  // The worker may run on every processor the process may use but the one its creator ran on.
  void keepsOffItsCreatorsProcessor() {
    cpu_set_t allowed;
    QVERIFY(sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    const int processors = CPU_COUNT(&allowed);
    std::optional<int> workerProcessors;
    {
      const WorkerThread worker("tovan-test", [&] { workerProcessors = seenByThisThread().processors; });
      QVERIFY(worker.started());
    }
    QVERIFY(workerProcessors.has_value());
    if (processors < 2) {
      // One processor: the worker shares it.
      QCOMPARE(*workerProcessors, processors);
      QSKIP("only one processor to run on");
    }
    QCOMPARE(*workerProcessors, processors - 1);
  }
};

QTEST_GUILESS_MAIN(WorkerThreadTest)
#include "tst_worker_thread.moc"
