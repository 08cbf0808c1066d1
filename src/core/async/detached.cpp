#include "core/async/detached.h"

#include <QDebug>
#include <exception>

namespace tovan {
namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, QString description) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    qWarning().noquote() << (description.isEmpty() ? QStringLiteral("Background task failed") : description) << ":"
                         << error.what();
  } catch (...) {
    qWarning().noquote() << (description.isEmpty() ? QStringLiteral("Background task failed") : description);
  }
}

}  // namespace

void runDetached(QCoro::Task<void> task, QString description) {
  [[maybe_unused]] auto detached = guarded(std::move(task), std::move(description));
}

}  // namespace tovan
