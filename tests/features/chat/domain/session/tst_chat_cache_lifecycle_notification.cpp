/*
 * Checks that a cache lifecycle notification runs its callback and turns a failure into one line
 * on the debug console, so that the awaiting caller never sees the exception.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/logging/debug_console.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Throws only after an awaited task has finished, to cover a failure beyond the first step of the
// coroutine.
QCoro::Task<void> failAfterAwait() {
  co_await QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }());
  throw FormatException(u"draft store closed"_s);
}

QCoro::Task<void> succeed(int* calls) {
  ++*calls;
  co_return;
}

}  // namespace

class ChatCacheLifecycleNotificationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The sink captures this test object, so cleanup() has to take it away again after each test.
  void init() {
    m_lines.clear();
    setDebugConsoleSink([this](const QString& line) { m_lines.append(line); });
  }
  void cleanup() { setDebugConsoleSink({}); }

  void failuresArePrintedNotRaised() {
    runTask(runChatCacheLifecycleNotification([] { return failAfterAwait(); }));
    // A standard exception is reported by its what() text, in the same form as the FormatException
    // above.
    runTask(runChatCacheLifecycleNotification([]() -> QCoro::Task<void> { throw std::runtime_error("at once"); }));
    QCOMPARE(m_lines, (QStringList{u"Chat cache lifecycle notification failed: draft store closed"_s,
                                   u"Chat cache lifecycle notification failed: at once"_s}));
  }

  void successIsQuiet() {
    int calls = 0;
    runTask(runChatCacheLifecycleNotification([&calls] { return succeed(&calls); }));
    QCOMPARE(calls, 1);
    QVERIFY(m_lines.isEmpty());
  }

 private:
  QStringList m_lines;
};

QTEST_GUILESS_MAIN(ChatCacheLifecycleNotificationTest)
#include "tst_chat_cache_lifecycle_notification.moc"
