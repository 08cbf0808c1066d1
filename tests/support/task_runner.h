#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tovan::testing {

// Thrown when a task does not finish within its time-out: the test fails instead of hanging.
class TaskTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
template <typename T>
struct TaskOutcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct TaskOutcome<void> {
  bool done = false;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      outcome->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

inline void spinUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  QTimer wake;  // bounds each wait so the deadline is checked
  wake.start(10);
  while (!done()) {
    if (deadline.hasExpired()) throw TaskTimeout("task did not finish within " + std::to_string(timeoutMs) + " ms");
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}
}  // namespace detail

// Runs a task to completion in the event loop; rethrows its failure; throws TaskTimeout after timeoutMs.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 5000) {
  auto outcome = std::make_shared<detail::TaskOutcome<T>>();
  auto driver = detail::drive<T>(std::move(task), outcome);
  detail::spinUntil([&] { return outcome->done; }, timeoutMs);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// Processes events until the condition holds; false after timeoutMs.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  try {
    detail::spinUntil(condition, timeoutMs);
    return true;
  } catch (const TaskTimeout&) {
    return false;
  }
}

}  // namespace tovan::testing
