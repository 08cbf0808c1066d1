#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/interface_heap.h"
#include "core/memory/page_prefault.h"

using namespace tovan;

namespace {

long threadPageFaults() {
#if defined(RUSAGE_THREAD)
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
#else
  return -1;
#endif
}

}  // namespace

class InterfaceHeapTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A fresh mapping's pages are all made present, and none of its bytes is written: by a worker made for the range
  // or by those made ahead, each taking a part (the last one the pages the others' equal parts leave), which are
  // then used up.
  void prefaultedRangeIsResidentAndUnchanged_data() {
    QTest::addColumn<bool>("reserved");
    QTest::newRow("new worker") << false;
    QTest::newRow("workers made ahead") << true;
    QTest::newRow("after the workers made ahead") << false;
  }
  void prefaultedRangeIsResidentAndUnchanged() {
    QFETCH(bool, reserved);
    if (reserved) reservePrefaultWorkers();
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t pages = 259;
    void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(mapped != MAP_FAILED);
    const auto unmap = qScopeGuard([&] { munmap(mapped, pages * page); });
    auto* bytes = static_cast<unsigned char*>(mapped);
    bytes[page * 3] = 0x5a;
    std::vector<unsigned char> present(pages);
    QVERIFY(mincore(mapped, pages * page, present.data()) == 0);
    QVERIFY(std::count_if(present.begin(), present.end(), [](unsigned char flags) { return flags & 1; }) < 8);

    if (!prefaultPagesOnWorker(mapped, pages * page).get()) QSKIP("The kernel lacks the populate advice.");
    QVERIFY(mincore(mapped, pages * page, present.data()) == 0);
    QCOMPARE(std::count_if(present.begin(), present.end(), [](unsigned char flags) { return flags & 1; }),
             qsizetype(pages));
    QCOMPARE(bytes[page * 3], 0x5a);
    QCOMPARE(bytes[page * 100], 0);
  }

  // Blocks taken and written after the prefault come from pages already present: the thread takes next to no page
  // faults for them, where fresh heap pages would fault once each (about 500 for these 2 MB).
  void prefaultedHeapTakesNoFaults() {
    const std::shared_future<bool> done = InterfaceHeap::prefault(std::size_t(4) << 20);
    if (!done.get()) QSKIP("The heap is not glibc's own here, or the kernel lacks the populate advice.");
    constexpr int kBlocks = 512;
    constexpr std::size_t kBlockBytes = 4000;
    std::vector<char*> blocks;
    blocks.reserve(kBlocks);
    const long before = threadPageFaults();
    for (int i = 0; i < kBlocks; ++i) {
      auto* block = static_cast<char*>(std::malloc(kBlockBytes));
      QVERIFY(block);
      std::memset(block, i & 0xff, kBlockBytes);
      blocks.push_back(block);
    }
    const long faults = threadPageFaults() - before;
    for (char* block : blocks) std::free(block);
    QVERIFY2(faults < 50, qPrintable(QStringLiteral("%1 page faults for 2 MB of blocks").arg(faults)));
  }

  // Outside the start's bounds nothing is done.
  void unreasonableSizesAreRefused_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::newRow("none") << qulonglong(0);
    QTest::newRow("one page") << qulonglong(4096);
    QTest::newRow("a gigabyte") << (qulonglong(1) << 30);
  }
  void unreasonableSizesAreRefused() {
    QFETCH(qulonglong, bytes);
    QVERIFY(!InterfaceHeap::prefault(std::size_t(bytes)).get());
  }
};

QTEST_GUILESS_MAIN(InterfaceHeapTest)
#include "tst_interface_heap.moc"
