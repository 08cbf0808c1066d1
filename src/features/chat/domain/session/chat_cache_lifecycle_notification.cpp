/*
 * Awaits a supplied coroutine and turns its exceptions into console output, so the caller carries
 * on.
 */
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"

#include <QString>
#include <exception>

#include "core/logging/debug_console.h"

namespace tovan {
namespace {

void printFailure(const QString& error) {
  const QString text = QStringLiteral("Chat cache lifecycle notification failed: ") + error;
  for (const QString& line : text.split(QLatin1Char('\n'))) debugConsolePrint(line);
}

}  // namespace

QCoro::Task<void> runChatCacheLifecycleNotification(std::function<QCoro::Task<void>()> call) {
  try {
    // Called and awaited inside the try, so exceptions from starting the call and from its task
    // reach the same handlers.
    co_await call();
  } catch (const std::exception& error) {
    printFailure(QString::fromUtf8(error.what()));
  } catch (...) {
    printFailure(QStringLiteral("unknown error"));
  }
}

}  // namespace tovan
