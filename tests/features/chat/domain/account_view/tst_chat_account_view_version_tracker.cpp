#include <QtTest>

#include "features/chat/domain/account_view/chat_account_view_version_tracker.h"
#include "features/chat/model/chat_read_receipt_data.h"
#include "features/chat/model/events/chat_realtime_conversation_history_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_view_updated_event.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using Decision = ChatAccountViewEventDecision;

namespace {

std::optional<qint64> numberOrNone(const QString& text) {
  return text == u"-"_s ? std::nullopt : std::optional<qint64>(text.toLongLong());
}

Decision decisionNamed(const QString& name) {
  if (name == u"apply"_s) return Decision::apply;
  if (name == u"ignore"_s) return Decision::ignore;
  return Decision::recover;
}

// Steps "[conversation:]versions>decision", separated by blanks; the conversation defaults to "c1". Each step
// runs through the given call with the conversation and the versions split at "/" ("-" for none).
using Step = std::function<Decision(ChatAccountViewVersionTracker&, const QString&, const QStringList&)>;
void runSteps(const QString& steps, const Step& step) {
  ChatAccountViewVersionTracker tracker;
  for (const QString& text : steps.split(u' ', Qt::SkipEmptyParts)) {
    const QStringList parts = text.split(u'>');
    QString versions = parts[0];
    QString conversation = u"c1"_s;
    if (versions.contains(u':')) {
      conversation = versions.section(u':', 0, 0);
      versions = versions.section(u':', 1);
    }
    QCOMPARE(step(tracker, conversation, versions.split(u'/')), decisionNamed(parts[1]));
  }
}

ChatRealtimeConversationViewUpdatedEvent view(const QString& conversation, qint64 sync, qint64 version,
                                              qint64 generation) {
  return {.userId = u"u1"_s,
          .conversationId = conversation,
          .viewVersion = version,
          .visibilityGeneration = generation,
          .syncVersion = sync,
          .hidden = false};
}

ChatReadReceiptData receipt(qint64 stateVersion, qint64 unreadCount = 0) {
  return {.conversationId = u"c1"_s,
          .readThroughMessageId = u"m1"_s,
          .unreadCount = unreadCount,
          .stateVersion = stateVersion};
}

}  // namespace

class ChatAccountViewVersionTrackerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Steps "sync/state".
  void unreadDecisions_data() {
    QTest::addColumn<QString>("steps");
    QTest::newRow("repeat") << u"10/1>apply 10/1>ignore"_s;
    QTest::newRow("skipped sync recovers and is recorded") << u"10/->apply 12/->recover 13/->apply 13/->ignore"_s;
    QTest::newRow("stale sync") << u"12/->apply 11/->ignore"_s;
    QTest::newRow("no sync version records nothing") << u"-/->recover -/->recover 10/->apply 10/->ignore"_s;
    QTest::newRow("stale state despite a newer sync") << u"10/5>apply 11/4>ignore 11/5>apply"_s;
    QTest::newRow("skipped state recovers") << u"10/5>apply 11/7>recover 12/8>apply"_s;
    QTest::newRow("same sync with the next state") << u"10/5>apply 10/6>apply"_s;
    QTest::newRow("same sync without a state is a repeat") << u"10/5>apply 10/->ignore"_s;
    QTest::newRow("first state of a conversation") << u"10/->apply 11/9>apply"_s;
    QTest::newRow("conversations share the sync version") << u"c1:10/1>apply c2:12/1>recover c1:11/2>ignore"_s;
    QTest::newRow("state versions are per conversation") << u"c1:10/5>apply c2:11/1>apply c1:12/6>apply"_s;
  }

  void unreadDecisions() {
    QFETCH(QString, steps);
    runSteps(steps, [](ChatAccountViewVersionTracker& tracker, const QString& conversation, const QStringList& v) {
      return tracker.acceptUnread(conversation, numberOrNone(v[1]), numberOrNone(v[0]));
    });
  }

  // Steps "sync/view version/visibility generation".
  void viewDecisions_data() {
    QTest::addColumn<QString>("steps");
    QTest::newRow("repeat") << u"10/1/1>apply 10/1/1>ignore"_s;
    QTest::newRow("first event of a conversation is no repeat") << u"c1:10/1/1>apply c2:10/1/1>apply"_s;
    QTest::newRow("sync skip although the conversation follows on")
        << u"c1:10/1/1>apply c2:11/1/1>apply c1:13/2/1>recover c1:14/3/1>apply"_s;
    QTest::newRow("skipped view version") << u"10/1/1>apply 11/3/1>recover 12/4/1>apply"_s;
    QTest::newRow("skipped generation") << u"10/1/1>apply 11/1/3>recover"_s;
    QTest::newRow("stale view version") << u"10/2/1>apply 11/1/1>ignore"_s;
    QTest::newRow("stale generation") << u"10/1/2>apply 11/2/1>ignore"_s;
    QTest::newRow("stale sync") << u"10/1/1>apply 9/2/1>ignore"_s;
    QTest::newRow("new versions under the same sync") << u"10/1/1>apply 10/2/1>apply"_s;
  }

  void viewDecisions() {
    QFETCH(QString, steps);
    runSteps(steps, [](ChatAccountViewVersionTracker& tracker, const QString& conversation, const QStringList& v) {
      return tracker.acceptView(view(conversation, v[0].toLongLong(), v[1].toLongLong(), v[2].toLongLong()));
    });
  }

  void historyEventsShareTheViewVersions() {
    ChatAccountViewVersionTracker tracker;
    QCOMPARE(tracker.acceptView(view(u"c1"_s, 10, 1, 1)), Decision::apply);
    ChatRealtimeConversationHistoryUpdatedEvent history{
        .userId = u"u1"_s, .conversationId = u"c1"_s, .viewVersion = 1, .visibilityGeneration = 1, .syncVersion = 10};
    QCOMPARE(tracker.acceptHistory(history), Decision::ignore);
    history.viewVersion = 2;
    history.syncVersion = 11;
    QCOMPARE(tracker.acceptHistory(history), Decision::apply);
    QCOMPARE(tracker.acceptView(view(u"c1"_s, 11, 2, 1)), Decision::ignore);
  }

  void unreadAndViewEventsShareTheSyncVersion() {
    ChatAccountViewVersionTracker tracker;
    QCOMPARE(tracker.acceptUnread(u"c1"_s, std::nullopt, 10), Decision::apply);
    QCOMPARE(tracker.acceptView(view(u"c2"_s, 11, 1, 1)), Decision::apply);
    QCOMPARE(tracker.acceptUnread(u"c1"_s, std::nullopt, 11), Decision::ignore);
    QCOMPARE(tracker.acceptView(view(u"c2"_s, 13, 2, 1)), Decision::recover);
    QCOMPARE(tracker.lastSyncVersion(), std::optional<qint64>(13));
  }

  void readReceipts() {
    ChatAccountViewVersionTracker tracker;
    QVERIFY(tracker.acceptReadReceipt(receipt(3)));                     // nothing known yet
    QCOMPARE(tracker.acceptUnread(u"c1"_s, 5, 10), Decision::recover);  // state 3 → 5 skips one

    QVERIFY(!tracker.acceptReadReceipt(receipt(4, 9)));
    QCOMPARE(tracker.readWatermark(u"c1"_s)->stateVersion, 3);

    QVERIFY(tracker.acceptReadReceipt(receipt(5, 2)));  // equal is accepted
    QCOMPARE(
        tracker.readWatermark(u"c1"_s),
        std::optional(ChatAccountReadWatermark{.readThroughMessageId = u"m1"_s, .unreadCount = 2, .stateVersion = 5}));

    // An accepted receipt raises the state version that unread events are compared with; the sync version
    // is not involved.
    QVERIFY(tracker.acceptReadReceipt(receipt(8)));
    QCOMPARE(tracker.acceptUnread(u"c1"_s, 7, 11), Decision::ignore);
    QCOMPARE(tracker.lastSyncVersion(), std::optional<qint64>(10));
  }

  void clearForgetsEverything() {
    ChatAccountViewVersionTracker tracker;
    tracker.acceptUnread(u"c1"_s, 5, 10);
    tracker.acceptView(view(u"c1"_s, 11, 4, 4));
    tracker.acceptReadReceipt(receipt(6));
    tracker.clear();

    QVERIFY(!tracker.lastSyncVersion());
    QVERIFY(!tracker.readWatermark(u"c1"_s));
    // The first event of each kind after a clear is applied: no stale, repeat or skip can be told.
    QCOMPARE(tracker.acceptUnread(u"c1"_s, 1, 3), Decision::apply);
    QCOMPARE(tracker.acceptView(view(u"c1"_s, 4, 1, 1)), Decision::apply);
    QVERIFY(tracker.acceptReadReceipt(receipt(1)));
  }
};

QTEST_GUILESS_MAIN(ChatAccountViewVersionTrackerTest)
#include "tst_chat_account_view_version_tracker.moc"
