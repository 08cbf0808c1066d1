#pragma once

#include <cstddef>
#include <future>

namespace tovan {

// Has a worker fault in the pages of [address, address + bytes) as if each were written, without writing any: the
// thread that then fills them takes no page fault per page (a virtual machine makes each one cost microseconds).
// The memory must be writable; it may be in use meanwhile, and a range unmapped by then is only a failed advice. The
// future answers true once the pages are present, false where the kernel lacks the advice (Linux before 5.14, other
// systems) or the range was not fully present.
std::shared_future<bool> prefaultPagesOnWorker(const void* address, std::size_t bytes);

}  // namespace tovan
