#pragma once

#include <cstddef>
#include <future>

namespace tovan {

// Has workers fault in the pages of [address, address + bytes) as if each were written, without writing any, and
// read each once: the thread that then fills them takes no page fault per page, nor a virtual machine's first-access
// cost (each costs microseconds). The memory must be writable and stay mapped until the future answers; it may be
// in use meanwhile. The future answers true once the pages are present, false where the kernel lacks the
// advice (Linux before 5.14, other systems) or the range was not fully present.
// The workers are those reservePrefaultWorkers() made ahead that are still waiting, each given an adjoining part of
// the range (a virtual machine maps pages for several at once); with none waiting, one new worker takes it all.
std::shared_future<bool> prefaultPagesOnWorker(const void* address, std::size_t bytes);

// Makes the workers for the next prefaultPagesOnWorker() now, to wait for its range: up to three, fewer on a
// machine with few processors. Making a thread waits for the dynamic loader while another thread loads a library:
// made early in the start, the workers do not wait later, when the keyring's library is loading. Does nothing while
// any is already waiting.
void reservePrefaultWorkers();

// The answer of a prefault that was not done: false, at once.
std::shared_future<bool> prefaultNotDone();

}  // namespace tovan
