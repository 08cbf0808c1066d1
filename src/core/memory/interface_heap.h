#pragma once

#include <cstddef>
#include <future>

namespace tovan {

// The heap the interface thread allocates from (glibc's main arena). Each first touch of a fresh heap page is a page
// fault, and on a virtual machine a fault costs microseconds: the start's thousand-odd faults were a good part of its
// interface thread's time. Made present ahead, by a worker, those pages cost the interface thread nothing.
class InterfaceHeap {
 public:
  static constexpr std::size_t kStartBytes = std::size_t(8) << 20;

  // Called in main() on the interface thread, once the application object is built (the worker's page faults slowed
  // that construction's own): grows that thread's heap by `bytes`, leaves them free for its allocations, and has a
  // worker make their pages present meanwhile (no byte of them is written). Until the first releaseFreedPagesSoon()
  // the allocator keeps them rather than give them back, and takes blocks under 1 MB from the heap rather than from
  // fresh mappings. The future answers once the pages are present: false where nothing was done (not glibc on
  // Linux, a sanitizer's allocator, a kernel without the populate advice).
  static std::shared_future<bool> prefault(std::size_t bytes = kStartBytes);

  // A second after the first ask since the last release, on a worker: the pages of freed heap memory of every thread
  // go back to the system (loads leave megabytes free in the heaps of the threads that made them), and the start's
  // allowance above ends. Callable from any thread; without an application object it releases at once.
  static void releaseFreedPagesSoon();
};

}  // namespace tovan
