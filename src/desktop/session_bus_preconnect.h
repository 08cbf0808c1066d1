#pragma once

namespace tovan {

// Qt's accessibility connects to the session bus when the first window is shown, on the interface thread, and
// waits for it (a few milliseconds). Started here, on a thread of its own, the connection is made while the window
// is built and is there by then. Where no bus address is set, nothing is done: looking for a bus may start one.
// Call once, right after the application object is built. The thread is joined at exit.
void preconnectSessionBus();

}  // namespace tovan
