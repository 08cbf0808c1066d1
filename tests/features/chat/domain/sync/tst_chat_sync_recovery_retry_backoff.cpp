/*
 * Checks the growing delay between failed recoveries and the limit it sets on attempts, with
 * computed times instead of real waiting.
 */
#include <QtTest>

#include "features/chat/domain/sync/chat_sync_recovery_retry_backoff.h"

using namespace tovan;

class ChatSyncRecoveryRetryBackoffTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void doublesUpToThirtySecondsAndResets() {
    ChatSyncRecoveryRetryBackoff backoff;
    QList<qint64> delays;
    for (int i = 0; i < 8; ++i) delays.append(backoff.nextDelayMs());
    // Doubling would give 32,000 at the sixth step, so the cap applies from there on.
    QCOMPARE(delays, (QList<qint64>{1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000, 30'000}));
    backoff.reset();
    QCOMPARE(backoff.consecutiveFailures(), 0);
    QCOMPARE(backoff.nextDelayMs(), 1'000);
  }

  // A step that fails forever, retried after each delay: at most six attempts in any minute, two once the
  // delay has grown.
  void permanentFailureIsBoundedPerMinute() {
    ChatSyncRecoveryRetryBackoff backoff;
    QList<qint64> attempts;
    // Plays through one hour: attempts fall at 0, 1, 3, 7, 15, 31, 61 and 91 s, then every 30 s.
    for (qint64 at = 0; at < 60 * 60'000; at += backoff.nextDelayMs()) attempts.append(at);
    int busiestMinute = 0;
    for (qsizetype i = 0; i < attempts.size(); ++i) {
      int inWindow = 0;
      for (qsizetype j = i; j < attempts.size() && attempts[j] < attempts[i] + 60'000; ++j) ++inWindow;
      busiestMinute = qMax(busiestMinute, inWindow);
    }
    // The first minute holds the attempts from 0 to 31 s; the one at 61 s lies outside it.
    QCOMPARE(busiestMinute, 6);
    QVERIFY(attempts.size() < 6 + 2 * 60);
  }
};

QTEST_GUILESS_MAIN(ChatSyncRecoveryRetryBackoffTest)
#include "tst_chat_sync_recovery_retry_backoff.moc"
