/*
 * Wraps the task in a coroutine that catches whatever it throws and logs it, so a failure still
 * shows although nobody awaits the result.
 */
#include "core/async/detached.h"

#include <QDebug>
#include <exception>

#include "core/logging/log_categories.h"

namespace tovan {
namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, QString description) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    qCWarning(lcAsync).noquote() << (description.isEmpty() ? QStringLiteral("Background task failed") : description)
                                 << ":" << error.what();
  } catch (...) {
    qCWarning(lcAsync).noquote() << (description.isEmpty() ? QStringLiteral("Background task failed") : description);
  }
}

}  // namespace

void runDetached(QCoro::Task<void> task, QString description) {
  // A QCoro task starts at once and keeps running when its handle is destroyed here.
  [[maybe_unused]] auto detached = guarded(std::move(task), std::move(description));
}

}  // namespace tovan
