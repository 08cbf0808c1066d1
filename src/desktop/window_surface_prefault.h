#pragma once

#include <future>

class QWidget;

namespace tovan {

// Gives a shown top-level widget the backing store of its current size now, rather than at its first frame, and has a
// worker make that store's pages present meanwhile: the first frame then fills memory that costs it no page faults
// (on a virtual machine a few milliseconds for a phone-sized window). Until the future answers, nothing may paint or
// resize the window: the worker reads the store's pages. It answers false when nothing was done (no native window
// yet, a store that is not an image, a kernel without the populate advice).
std::shared_future<bool> prefaultWindowSurface(QWidget* window);

}  // namespace tovan
