#pragma once

#include <cstddef>
#include <future>

namespace tovan {

// Has a worker fault in the pages of [address, address + bytes) as if each were written, without writing any, and
// read each once: the thread that then fills them takes no page fault per page, nor a virtual machine's first-access
// cost (each costs microseconds). The memory must be writable and stay mapped until the future answers; it may be
// in use meanwhile. The future answers true once the pages are present, false where the kernel lacks the
// advice (Linux before 5.14, other systems) or the range was not fully present.
// The worker is the one reservePrefaultWorker() made ahead, when it is still waiting; otherwise a new one.
std::shared_future<bool> prefaultPagesOnWorker(const void* address, std::size_t bytes);

// Makes the worker for the next prefaultPagesOnWorker() now, to wait for its range. Making a thread waits for the
// dynamic loader while another thread loads a library: made early in the start, the worker does not wait later,
// when the keyring's library is loading. Does nothing while one is already waiting.
void reservePrefaultWorker();

// The answer of a prefault that was not done: false, at once.
std::shared_future<bool> prefaultNotDone();

}  // namespace tovan
