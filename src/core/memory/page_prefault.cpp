#include "core/memory/page_prefault.h"

#include <QtGlobal>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/async/worker_thread.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace tovan {

namespace {

#if defined(__linux__)
struct PrefaultRange {
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
  std::uintptr_t page = 0;
  std::shared_ptr<std::promise<bool>> done;
};

// In address order, a chunk at a time, so that a thread filling the range from its start meets present pages. Each
// page is then read once: a virtual machine may map a page for the process only at its first access, and that costs
// whichever thread makes it microseconds.
void prefaultRange(const PrefaultRange& range) {
  constexpr std::uintptr_t kChunk = 256 * 1024;
  bool present = true;
  for (std::uintptr_t chunk = range.first; chunk < range.end; chunk += kChunk) {
    const std::uintptr_t chunkEnd = std::min(range.end, chunk + kChunk);
    if (madvise(reinterpret_cast<void*>(chunk), chunkEnd - chunk, MADV_POPULATE_WRITE) != 0) {
      present = false;
      break;
    }
    for (std::uintptr_t at = chunk; at < chunkEnd; at += range.page) {
      static_cast<void>(*reinterpret_cast<const volatile unsigned char*>(at));
    }
  }
  range.done->set_value(present);
}

// The worker made ahead, waiting for its range. Never destroyed: a waiting worker may outlive the process's statics.
struct ReservedWorker {
  std::mutex mutex;
  std::condition_variable handed;
  bool waiting = false;
  std::optional<PrefaultRange> range;
};

ReservedWorker& reservedWorker() {
  static auto* reserved = new ReservedWorker();
  return *reserved;
}

// Hands the range to the waiting worker; false when none waits.
bool handToReservedWorker(const PrefaultRange& range) {
  ReservedWorker& reserved = reservedWorker();
  {
    const std::lock_guard lock(reserved.mutex);
    if (!reserved.waiting) return false;
    reserved.waiting = false;
    reserved.range = range;
  }
  reserved.handed.notify_one();
  return true;
}
#endif

}  // namespace

void reservePrefaultWorker() {
#if defined(__linux__)
  ReservedWorker& reserved = reservedWorker();
  {
    const std::lock_guard lock(reserved.mutex);
    if (reserved.waiting) return;
    reserved.waiting = true;
  }
  const WorkerThread worker(
      "tovan-prefault",
      [&reserved] {
        std::unique_lock lock(reserved.mutex);
        reserved.handed.wait(lock, [&reserved] { return reserved.range.has_value(); });
        const PrefaultRange range = *std::exchange(reserved.range, std::nullopt);
        lock.unlock();
        prefaultRange(range);
      },
      WorkerThread::Ending::detached);
  if (!worker.started()) {
    const std::lock_guard lock(reserved.mutex);
    reserved.waiting = false;
  }
#endif
}

std::shared_future<bool> prefaultNotDone() {
  std::promise<bool> nothing;
  nothing.set_value(false);
  return nothing.get_future().share();
}

std::shared_future<bool> prefaultPagesOnWorker(const void* address, std::size_t bytes) {
  const auto done = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> result = done->get_future().share();
#if defined(__linux__)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(address) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(address) + bytes) & ~(page - 1);
  if (!address || end <= first) {
    done->set_value(false);
    return result;
  }
  const PrefaultRange range{first, end, page, done};
  if (handToReservedWorker(range)) return result;
  const WorkerThread worker(
      "tovan-prefault", [range] { prefaultRange(range); }, WorkerThread::Ending::detached);
  if (!worker.started()) done->set_value(false);
#else
  Q_UNUSED(address);
  Q_UNUSED(bytes);
  done->set_value(false);
#endif
  return result;
}

}  // namespace tovan
