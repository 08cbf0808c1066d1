#pragma once

#include <functional>

namespace tovan {

// A plain thread for work at start-up, named for debuggers and `top` (the first 15 bytes of the name), and kept off
// the processor its creator runs on when the process may use another: a new thread is often placed beside its
// creator and then takes that processor, the interface thread's, for as long as it works. Not for Qt objects with
// thread affinity; those belong on a QThread.
class WorkerThread {
 public:
  // Starts `work`. A joined thread is waited for by the destructor; a detached one runs on its own.
  enum class Ending { joined, detached };
  WorkerThread(const char* name, std::function<void()> work, Ending ending = Ending::joined);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False where no thread could be made: `work` has not run and never will.
  [[nodiscard]] bool started() const { return m_started; }

 private:
  struct Handle;
  Handle* m_handle = nullptr;
  bool m_started = false;
};

}  // namespace tovan
