/*
 * Starts the thread through pthreads on Linux, where its name and processors can be chosen, and
 * through std::thread elsewhere. The constructor records whether a thread was made and keeps a
 * handle just for a joined one. The destructor joins if there is a handle and otherwise returns at
 * once.
 */
#include "core/async/worker_thread.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace tovan {

#if defined(__linux__)

struct WorkerThread::Handle {
  pthread_t thread{};
};

namespace {

struct Start {
  std::string name;
  std::function<void()> work;
};

void* run(void* argument) {
  // Takes over the Start that the constructor lets go of, so the name and work are freed when the
  // thread ends.
  const std::unique_ptr<Start> start(static_cast<Start*>(argument));
  // The kernel keeps 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->work();
  return nullptr;
}

bool create(pthread_t* thread, Start* start, bool detached, bool elsewhere) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (elsewhere) {
    cpu_set_t processors;
    const int current = sched_getcpu();
    if (current >= 0 && current < CPU_SETSIZE && sched_getaffinity(0, sizeof processors, &processors) == 0) {
      // With processors 0 to 3 allowed and the creator on 2, the thread gets 0, 1 and 3. With 2
      // alone the set becomes empty and the affinity is left unset.
      CPU_CLR(current, &processors);
      if (CPU_COUNT(&processors) > 0) pthread_attr_setaffinity_np(&attributes, sizeof processors, &processors);
    }
  }
  const bool created = pthread_create(thread, &attributes, &run, start) == 0;
  pthread_attr_destroy(&attributes);
  return created;
}

}  // namespace

WorkerThread::WorkerThread(const char* name, std::function<void()> work, Ending ending) {
  auto start = std::make_unique<Start>(Start{name ? name : "", std::move(work)});
  auto handle = std::make_unique<Handle>();
  const bool detached = ending == Ending::detached;
  // Where the processors may not be chosen, anywhere.
  m_started =
      create(&handle->thread, start.get(), detached, true) || create(&handle->thread, start.get(), detached, false);
  if (!m_started) return;
  // The new thread owns the Start now. After a failed create() it still belongs here, which lets
  // the second attempt reuse it.
  start.release();
  if (!detached) m_handle = handle.release();
}

WorkerThread::~WorkerThread() {
  if (!m_handle) return;
  pthread_join(m_handle->thread, nullptr);
  delete m_handle;
}

#else

struct WorkerThread::Handle {
  std::thread thread;
};

WorkerThread::WorkerThread(const char*, std::function<void()> work, Ending ending) {
  // std::thread reports a failed start by throwing, which leaves m_started false.
  try {
    std::thread thread(std::move(work));
    m_started = true;
    if (ending == Ending::detached) {
      thread.detach();
    } else {
      m_handle = new Handle{std::move(thread)};
    }
  } catch (const std::system_error&) {
  }
}

WorkerThread::~WorkerThread() {
  if (!m_handle) return;
  m_handle->thread.join();
  delete m_handle;
}

#endif

}  // namespace tovan
