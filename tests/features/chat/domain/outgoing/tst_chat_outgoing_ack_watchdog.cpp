/*
 * Checks the timeout that runs while a sent message waits for its acknowledgement. Timers are
 * keyed by client id and conversation id, and a manual clock moves time, so the tests land exactly
 * on either side of a deadline without waiting. The clock is declared before the watchdog and thus
 * outlives it. The last two tests cover a restart: the remaining time is worked out from a
 * snapshot and then passed to schedule() as an explicit delay.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/outgoing/chat_outgoing_ack_watchdog.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "manual_clock.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Counts the timeouts of each client id.
struct Timeouts {
  QStringList fired;
  ChatOutgoingAckWatchdog::Callback of(const QString& clientId) {
    // The callback keeps a pointer to this object, so the object must stay in place for as long as
    // the clock may still advance.
    return [this, clientId] { fired.append(clientId); };
  }
};

}  // namespace

class ChatOutgoingAckWatchdogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Sets the default delay at 10,000 ms: silent at 9,999, fired one millisecond later. The padded
  // ids show that keys are trimmed on scheduling and on lookup.
  void firesOnceAfterTheDefaultDelay() {
    ScopedManualClock time;
    ChatOutgoingAckWatchdog watchdog;
    Timeouts timeouts;
    watchdog.schedule(u" m1 "_s, u"c1"_s, std::nullopt, timeouts.of(u"m1"_s));
    QVERIFY(watchdog.isScheduled(u"m1"_s, u" c1"_s));
    time.clock.advance(9'999);
    QVERIFY(timeouts.fired.isEmpty());
    time.clock.advance(1);
    QCOMPARE(timeouts.fired, QStringList{u"m1"_s});
    QVERIFY(!watchdog.isScheduled(u"m1"_s, u"c1"_s));
    // Six more delays pass without a second call, so the timer is not a repeating one.
    time.clock.advance(60'000);
    QCOMPARE(timeouts.fired.size(), 1);
  }

  void cancelledTimerNeverFires() {
    ScopedManualClock time;
    ChatOutgoingAckWatchdog watchdog;
    Timeouts timeouts;
    watchdog.schedule(u"m1"_s, u"c1"_s, std::nullopt, timeouts.of(u"m1"_s));
    time.clock.advance(9'000);
    watchdog.cancel(u"m1 "_s, u"c1"_s);
    time.clock.advance(5'000);
    QVERIFY(timeouts.fired.isEmpty());
    QCOMPARE(watchdog.size(), 0);
  }

  void rescheduleReplacesTheEarlierTimer() {
    ScopedManualClock time;
    ChatOutgoingAckWatchdog watchdog;
    Timeouts timeouts;
    watchdog.schedule(u"m1"_s, u"c1"_s, std::nullopt, timeouts.of(u"first"_s));
    time.clock.advance(5'000);
    watchdog.schedule(u"m1"_s, u"c1"_s, std::nullopt, timeouts.of(u"second"_s));
    // Now at 14,999 ms. The first timer would have fired at 10,000, so silence here proves that it
    // was replaced; the second is due at 15,000.
    time.clock.advance(9'999);
    QVERIFY(timeouts.fired.isEmpty());
    time.clock.advance(1);
    QCOMPARE(timeouts.fired, QStringList{u"second"_s});
  }

  // Either id being blank is enough to refuse the timer, whether it consists of spaces or is a
  // null string.
  void blankIdsAreNeverArmed() {
    ScopedManualClock time;
    ChatOutgoingAckWatchdog watchdog;
    Timeouts timeouts;
    watchdog.schedule(u"m1"_s, u"  "_s, std::nullopt, timeouts.of(u"a"_s));
    watchdog.schedule(QString(), u"c1"_s, std::nullopt, timeouts.of(u"b"_s));
    QCOMPARE(watchdog.size(), 0);
    time.clock.advance(20'000);
    QVERIFY(timeouts.fired.isEmpty());
  }

  void explicitDelayAndClears() {
    ScopedManualClock time;
    ChatOutgoingAckWatchdog watchdog;
    Timeouts timeouts;
    watchdog.schedule(u"a"_s, u"c1"_s, 6'000, timeouts.of(u"a"_s));
    watchdog.schedule(u"b"_s, u"c1"_s, std::nullopt, timeouts.of(u"b"_s));
    watchdog.schedule(u"c"_s, u"c2"_s, std::nullopt, timeouts.of(u"c"_s));
    // A blank conversation id clears nothing; it does not mean all conversations.
    watchdog.clearConversation(u"  "_s);
    QCOMPARE(watchdog.size(), 3);
    time.clock.advance(6'000);
    QCOMPARE(timeouts.fired, QStringList{u"a"_s});
    watchdog.clearConversation(u" c1 "_s);
    // "a" has fired and "b" went with c1, which leaves the one timer of c2.
    QCOMPARE(watchdog.size(), 1);
    watchdog.clear();
    time.clock.advance(20'000);
    QCOMPARE(timeouts.fired, QStringList{u"a"_s});
    // Looks at the clock itself, since an empty watchdog could still leave timers running.
    QCOMPARE(time.clock.activeTimerCount(), 0);
  }

  // The store's timeout handler may arm the same message again (a retry) from inside the callback.
  void callbackMayRescheduleItsOwnKey() {
    ScopedManualClock time;
    ChatOutgoingAckWatchdog watchdog;
    int fired = 0;
    // A named std::function, because the lambda has to pass itself on when it schedules again.
    std::function<void()> onTimeout = [&] {
      if (++fired == 1) watchdog.schedule(u"m1"_s, u"c1"_s, 1'000, onTimeout);
    };
    watchdog.schedule(u"m1"_s, u"c1"_s, std::nullopt, onTimeout);
    time.clock.advance(10'000);
    QCOMPARE(fired, 1);
    // The fired entry has to be gone before the callback runs. Removing it afterwards would delete
    // the timer the callback has just armed under the same key.
    QVERIFY(watchdog.isScheduled(u"m1"_s, u"c1"_s));
    time.clock.advance(1'000);
    QCOMPARE(fired, 2);
    QCOMPARE(watchdog.size(), 0);
  }

  void destroyedWatchdogFiresNothing() {
    ScopedManualClock time;
    int fired = 0;
    {
      ChatOutgoingAckWatchdog watchdog;
      // The counter lives outside the block, so a late call would be counted rather than touch a
      // dead variable.
      watchdog.schedule(u"m1"_s, u"c1"_s, std::nullopt, [&] { ++fired; });
    }
    time.clock.advance(20'000);
    QCOMPARE(fired, 0);
  }

  void restoreKeepsTheRemainingTime() {
    const Instant now = atSecond(100);
    const auto sending = [&](const QString& clientId, qint64 createdSecond, const QString& sender = u"me"_s,
                             const QString& status = u" Sending "_s) {
      return chatMessage({.clientMessageId = clientId,
                          .senderUserId = sender,
                          .status = status,
                          .createdAt = Instant::fromMicrosSinceEpoch(atSecond(createdSecond).microsSinceEpoch())});
    };
    FriendDmSnapshot::MessagesByConversation map;
    // At second 100, the message from second 96 has 6 s left. The one from second 90 has used up
    // its 10 s and is left out, as are another user's message and one already sent.
    map.insert(u"c1"_s, {sending(u"four-seconds-old"_s, 96), sending(u"ten-seconds-old"_s, 90),
                         sending(u"other-user"_s, 99, u"you"_s), sending(u"sent"_s, 99, u"me"_s, u"sent"_s)});
    const DmMessage fraction =
        chatMessage({.conversationId = u"c2"_s,
                     .clientMessageId = u"fraction"_s,
                     .senderUserId = u"me"_s,
                     .status = u"sending"_s,
                     .createdAt = Instant::fromMicrosSinceEpoch(atSecond(91).microsSinceEpoch() - 1)});
    map.insert(u"c2"_s, {fraction});
    const FriendDmSnapshot snapshot({.messagesByConversation = map});
    const QList<ChatOutgoingAckRestore> restored = outgoingAckWatchdogsToRestore(snapshot, u"me"_s, now);
    QCOMPARE(restored.size(), 2);
    QCOMPARE(restored[0], (ChatOutgoingAckRestore{u"four-seconds-old"_s, u"c1"_s, 6'000}));
    // 999.999 ms left rounds up: the watchdog never fires early.
    QCOMPARE(restored[1], (ChatOutgoingAckRestore{u"fraction"_s, u"c2"_s, 1'000}));
  }

  // After a restart, a "sending" message created 4 s before times out 6 s after the restore.
  void restoredWatchdogTimesOutWithTheRemainingTime() {
    ScopedManualClock time;
    // Taken from the manual clock, so the message's age and the timer share one time base.
    const Instant now = Instant::fromDateTime(time.clock.nowUtc());
    const DmMessage message =
        chatMessage({.clientMessageId = u"m1"_s,
                     .senderUserId = u"me"_s,
                     .status = u"sending"_s,
                     .createdAt = Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 4'000'000)});
    const FriendDmSnapshot snapshot({.messagesByConversation = {{u"c1"_s, {message}}}});
    ChatOutgoingAckWatchdog watchdog;
    Timeouts timeouts;
    for (const ChatOutgoingAckRestore& entry : outgoingAckWatchdogsToRestore(snapshot, u"me"_s, now)) {
      watchdog.schedule(entry.clientMessageId, entry.conversationId, entry.remainingMs,
                        timeouts.of(entry.clientMessageId));
    }
    time.clock.advance(5'999);
    QVERIFY(timeouts.fired.isEmpty());
    time.clock.advance(1);
    QCOMPARE(timeouts.fired, QStringList{u"m1"_s});
  }
};

QTEST_GUILESS_MAIN(ChatOutgoingAckWatchdogTest)
#include "tst_chat_outgoing_ack_watchdog.moc"
