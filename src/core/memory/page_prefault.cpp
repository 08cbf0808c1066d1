#include "core/memory/page_prefault.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/async/worker_thread.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace tovan {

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
  const WorkerThread worker(
      "tovan-prefault",
      [first, end, page, done] {
        // In address order, a chunk at a time, so that a thread filling the range from its start meets present
        // pages. Each page is then read once: a virtual machine may map a page for the process only at its first
        // access, and that costs whichever thread makes it microseconds.
        constexpr std::uintptr_t kChunk = 256 * 1024;
        bool present = true;
        for (std::uintptr_t chunk = first; chunk < end; chunk += kChunk) {
          const std::uintptr_t chunkEnd = std::min(end, chunk + kChunk);
          if (madvise(reinterpret_cast<void*>(chunk), chunkEnd - chunk, MADV_POPULATE_WRITE) != 0) {
            present = false;
            break;
          }
          for (std::uintptr_t at = chunk; at < chunkEnd; at += page) {
            static_cast<void>(*reinterpret_cast<const volatile unsigned char*>(at));
          }
        }
        done->set_value(present);
      },
      WorkerThread::Ending::detached);
  if (!worker.started()) done->set_value(false);
#else
  Q_UNUSED(address);
  Q_UNUSED(bytes);
  done->set_value(false);
#endif
  return result;
}

}  // namespace tovan
