#include "core/memory/page_prefault.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
// One prefault's outcome, answered once every part of its range is done.
struct PrefaultOutcome {
  std::promise<bool> promise;
  std::atomic_int remaining = 1;
  std::atomic_bool present = true;

  void partDone(bool partPresent) {
    if (!partPresent) present = false;
    if (remaining.fetch_sub(1) == 1) promise.set_value(present);
  }
};

struct PrefaultRange {
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
  std::uintptr_t page = 0;
  std::shared_ptr<PrefaultOutcome> outcome;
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
  range.outcome->partDone(present);
}

// The workers made ahead, each waiting for a part of the next range. Never destroyed: a waiting worker may outlive
// the process's statics.
struct ReservedWorkers {
  std::mutex mutex;
  std::condition_variable handed;
  int waiting = 0;
  std::deque<PrefaultRange> parts;
};

ReservedWorkers& reservedWorkers() {
  static auto* reserved = new ReservedWorkers();
  return *reserved;
}

// A part smaller than this is not worth a worker of its own.
constexpr std::uintptr_t kMinPartBytes = 256 * 1024;

// Splits the range among the waiting workers, in adjoining parts from its start; false when none waits.
bool handToReservedWorkers(const PrefaultRange& range) {
  ReservedWorkers& reserved = reservedWorkers();
  {
    const std::lock_guard lock(reserved.mutex);
    if (reserved.waiting == 0) return false;
    const std::uintptr_t pages = (range.end - range.first) / range.page;
    const std::uintptr_t byBytes = std::max<std::uintptr_t>(1, (range.end - range.first) / kMinPartBytes);
    const auto parts = int(std::min<std::uintptr_t>(byBytes, std::uintptr_t(reserved.waiting)));
    reserved.waiting -= parts;
    range.outcome->remaining = parts;
    std::uintptr_t at = range.first;
    for (int part = 0; part < parts; ++part) {
      const std::uintptr_t end = part + 1 == parts ? range.end : at + (pages / std::uintptr_t(parts)) * range.page;
      reserved.parts.push_back({at, end, range.page, range.outcome});
      at = end;
    }
  }
  reserved.handed.notify_all();
  return true;
}

int reservedWorkerCount() {
  // Apart from the interface thread and the start's other workers; each worker takes a processor while it runs.
  const int processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors - 2, 1, 3);
}
#endif

}  // namespace

void reservePrefaultWorkers() {
#if defined(__linux__)
  ReservedWorkers& reserved = reservedWorkers();
  {
    const std::lock_guard lock(reserved.mutex);
    if (reserved.waiting > 0) return;
  }
  for (int i = reservedWorkerCount(); i > 0; --i) {
    {
      const std::lock_guard lock(reserved.mutex);
      ++reserved.waiting;
    }
    const WorkerThread worker(
        "tovan-prefault",
        [&reserved] {
          std::unique_lock lock(reserved.mutex);
          reserved.handed.wait(lock, [&reserved] { return !reserved.parts.empty(); });
          const PrefaultRange part = std::move(reserved.parts.front());
          reserved.parts.pop_front();
          lock.unlock();
          prefaultRange(part);
        },
        WorkerThread::Ending::detached);
    if (!worker.started()) {
      const std::lock_guard lock(reserved.mutex);
      --reserved.waiting;
      return;
    }
  }
#endif
}

std::shared_future<bool> prefaultNotDone() {
  std::promise<bool> nothing;
  nothing.set_value(false);
  return nothing.get_future().share();
}

std::shared_future<bool> prefaultPagesOnWorker(const void* address, std::size_t bytes) {
#if defined(__linux__)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(address) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(address) + bytes) & ~(page - 1);
  if (!address || end <= first) return prefaultNotDone();
  const auto outcome = std::make_shared<PrefaultOutcome>();
  std::shared_future<bool> result = outcome->promise.get_future().share();
  const PrefaultRange range{first, end, page, outcome};
  if (handToReservedWorkers(range)) return result;
  const WorkerThread worker(
      "tovan-prefault", [range] { prefaultRange(range); }, WorkerThread::Ending::detached);
  if (!worker.started()) outcome->promise.set_value(false);
  return result;
#else
  Q_UNUSED(address);
  Q_UNUSED(bytes);
  return prefaultNotDone();
#endif
}

}  // namespace tovan
