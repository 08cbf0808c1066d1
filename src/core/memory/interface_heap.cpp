#include "core/memory/interface_heap.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/memory/page_prefault.h"

#if defined(__GLIBC__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TOVAN_TUNED_HEAP 1
#include <malloc.h>
#include <unistd.h>
#endif

namespace tovan {
namespace {

#if defined(TOVAN_TUNED_HEAP)
// glibc's default: free memory above this at the heap's top is given back at once.
constexpr int kDefaultTrimThreshold = 128 * 1024;
std::atomic_bool g_allowance = false;
// The prefault's worker reads the block's pages: the heap's top is not given back before it is done.
std::shared_future<bool> g_prefaulted;

void endAllowance() {
  if (!g_allowance.exchange(false)) return;
  if (g_prefaulted.valid()) g_prefaulted.wait();
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
}
#endif

}  // namespace

std::shared_future<bool> InterfaceHeap::prefault(std::size_t bytes) {
#if defined(TOVAN_TUNED_HEAP)
  const auto page = std::size_t(sysconf(_SC_PAGESIZE));
  if (bytes >= 2 * page && bytes <= (std::size_t(64) << 20)) {
    // The block comes from the heap, not a mapping of its own, and stays there once freed.
    g_allowance = true;
    // Nothing at the heap's top is given back until the allowance ends.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, int(bytes + page));
    void* block = std::malloc(bytes);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    if (block) {
      // Nothing of the block is written, so it may be freed now and the interface thread may use it meanwhile.
      g_prefaulted = prefaultPagesOnWorker(block, bytes);
      std::free(block);
      return g_prefaulted;
    }
  }
#else
  Q_UNUSED(bytes);
#endif
  return prefaultNotDone();
}

void InterfaceHeap::releaseFreedPagesSoon() {
#if defined(TOVAN_TUNED_HEAP)
  static std::atomic_bool pending = false;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    endAllowance();
    malloc_trim(0);
    return;
  }
  if (pending.exchange(true)) return;
  QMetaObject::invokeMethod(
      app,
      [] {
        QTimer::singleShot(1000, [] {
          QThreadPool::globalInstance()->start([] {
            endAllowance();
            malloc_trim(0);
            pending = false;
          });
        });
      },
      Qt::QueuedConnection);
#endif
}

}  // namespace tovan
