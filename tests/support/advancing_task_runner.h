#pragma once

#include "manual_clock.h"
#include "task_runner.h"

namespace tovan::testing {

// Runs a task to completion while moving the manual clock on in small steps, so that the delays of polling and
// retries pass at once. Throws TaskTimeout when the task does not finish within the wall-clock time-out.
template <typename T>
T runAdvancing(QCoro::Task<T> task, ManualClock& clock, int timeoutMs = 10000, qint64 stepMs = 50) {
  auto outcome = std::make_shared<detail::TaskOutcome<T>>();
  auto driver = detail::drive<T>(std::move(task), outcome);
  QDeadlineTimer deadline(timeoutMs);
  while (!outcome->done) {
    if (deadline.hasExpired()) throw TaskTimeout("task did not finish within " + std::to_string(timeoutMs) + " ms");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(stepMs);
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace tovan::testing
