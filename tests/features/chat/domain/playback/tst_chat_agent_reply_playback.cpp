/*
 * Checks how an agent reply is revealed grapheme by grapheme, from reading its identity out of
 * message metadata to evicting old records. Tests feed a ChatAgentReplyPlaybackController live and
 * final texts, move a ManualClock by hand and read phase and visible text back from a snapshot, so
 * no real time has to pass. The expected times rest on one grapheme per 18 ms, and on a shorter
 * catch-up once a final text leaves more than 16 graphemes to show. The order of calls matters: a
 * final text is animated if a live update has already created the record, and shown whole
 * otherwise.
 */
#include <QtTest>

#include "core/errors/argument_error.h"
#include "features/chat/domain/playback/chat_agent_reply_identity.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"
#include "manual_clock.h"

using namespace tovan;
using Phase = ChatAgentReplyPlaybackPhase;

namespace {

const ChatAgentReplyPlaybackKey kKey{QStringLiteral("c1"), QStringLiteral("t1")};

// Members are destroyed in reverse order, so clock has to stay declared ahead of the controller
// that holds a pointer to it.
struct Fixture {
  testing::ManualClock clock;
  ChatAgentReplyPlaybackController controller{false, &clock};
  int notifications = 0;
  Fixture() {
    // The lambda captures a raw this without a context object. That holds because the emitting
    // controller is a member of the same fixture, so the fixture must stay where it was built.
    QObject::connect(&controller, &ChatReplyPlaybackNotifier::changed, [this] { ++notifications; });
  }
  // A key without a record makes value() throw, so an unexpected eviction can't pass as an empty
  // snapshot. Reading also refreshes the record's place in the eviction order.
  ChatAgentReplyPlaybackSnapshot snap(const ChatAgentReplyPlaybackKey& key = kKey) {
    return controller.snapshotFor(key).value();
  }
};

}  // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot with the same base name.
class TestChatAgentReplyPlayback : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void identityFromMetadata_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ChatAgentReplyIdentity>("expected");
    QTest::newRow("trimmed")
        << QByteArray(R"({"agent":{"task_id":" t1 ","result_message_id":"m9","task_live_revision":"answer|3"}})")
        << ChatAgentReplyIdentity{QStringLiteral("t1"), QStringLiteral("m9"), QStringLiteral("answer|3")};
    // A numeric revision is dropped rather than turned into the string 7, and a result id made of
    // blanks counts as absent. The task id survives both.
    QTest::newRow("number revision, blank result")
        << QByteArray(R"({"agent":{"task_id":"t1","result_message_id":"  ","task_live_revision":7}})")
        << ChatAgentReplyIdentity{QStringLiteral("t1"), std::nullopt, std::nullopt};
    QTest::newRow("agent is a list") << QByteArray(R"({"agent":["t1"]})") << ChatAgentReplyIdentity{};
  }
  void identityFromMetadata() {
    QFETCH(QByteArray, json);
    QFETCH(ChatAgentReplyIdentity, expected);
    QCOMPARE(ChatAgentReplyIdentity::fromMetadata(QJsonDocument::fromJson(json).object()), expected);
    QVERIFY(ChatAgentReplyIdentity::fromMetadata(std::nullopt).isEmpty());
  }

  void graphemesKeepClustersWhole() {
    // Skin tone, flag, ZWJ family and a combining mark are one step each.
    const QString text = QStringLiteral("a👍🏽🇨🇳👨‍👩‍👧e\u0301");
    const QStringList graphemes = chatAgentReplyGraphemes(text);
    // QString::size would count UTF-16 units here, of which the thumbs-up with its skin tone alone
    // takes four. The playback steps depend on this count of clusters instead.
    QCOMPARE(graphemes.size(), 5);
    QCOMPARE(graphemes[1], QStringLiteral("👍🏽"));
    QCOMPARE(graphemes[2], QStringLiteral("🇨🇳"));
    QCOMPARE(graphemes[3], QStringLiteral("👨‍👩‍👧"));
    // Joining the pieces must give back the source text, so the split neither loses nor reorders
    // code units.
    QCOMPARE(graphemes.join(QString()), text);
  }

  void liveTextRevealsOneGraphemePerTick() {
    Fixture f;
    // Four graphemes in total: two Han characters, the emoji with its skin tone and the
    // exclamation mark.
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("你好👍🏽!"));
    QCOMPARE(f.notifications, 0);  // changing records never notifies
    QCOMPARE(f.snap().phase, Phase::streaming);
    QCOMPARE(f.snap().visibleText, QString());
    f.clock.advance(18);
    QCOMPARE(f.snap().visibleText, QStringLiteral("你"));
    f.clock.advance(36);
    QCOMPARE(f.snap().visibleText, QStringLiteral("你好👍🏽"));
    // Five ticks pass for the single grapheme left. The surplus ticks must not notify, hence the
    // total of 4 below, one for each grapheme revealed.
    f.clock.advance(18 * 5);
    QCOMPARE(f.snap().visibleText, QStringLiteral("你好👍🏽!"));
    QCOMPARE(f.notifications, 4);
    QCOMPARE(f.snap().phase, Phase::streaming);  // the ticker waits for more text
    QCOMPARE(f.controller.activeScheduleCount(), 0);
  }

  void rewriteKeepsCommonPrefix() {
    Fixture f;
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("Hello world"));
    // Nine ticks show 9 of the 11 graphemes, which puts the visible text past the point where the
    // next update differs.
    f.clock.advance(18 * 9);
    QCOMPARE(f.snap().visibleText, QStringLiteral("Hello wor"));
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("Hello there"));
    // The cut back happens within the update, before another tick. The two texts share the six
    // graphemes of "Hello " and "wor" is dropped, so the next tick continues with the "t" of
    // "there".
    QCOMPARE(f.snap().visibleText, QStringLiteral("Hello "));
    f.clock.advance(18);
    QCOMPARE(f.snap().visibleText, QStringLiteral("Hello t"));
  }

  void finalCatchUp_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("settleMs");
    // At 18 ms each, 16 graphemes take 288 ms and keep the normal pace. 17 would take 306 ms and
    // are shortened to 300, 100 go from 1800 to 450, and 300 from 5400 to 800.
    QTest::newRow("16 left: normal ticks") << 16 << 16 * 18;
    QTest::newRow("17 left: 300 ms") << 17 << 300;
    QTest::newRow("100 left: 450 ms") << 100 << 450;
    QTest::newRow("300 left: 800 ms") << 300 << 800;
  }
  void finalCatchUp() {
    QFETCH(int, left);
    QFETCH(int, settleMs);
    Fixture f;
    // The empty live update creates the record with nothing visible. Without it the final text
    // would settle at once and there would be no catch-up to time.
    f.controller.acceptLiveUpdate(kKey, QString());
    f.controller.acceptFinal(kKey, QString(left, QLatin1Char('x')));
    const Phase expected = Phase::catchingUp;
    QCOMPARE(f.snap().phase, expected);
    // Stopping 1 ms short and then stepping 1 ms pins the end of the catch-up from both sides.
    f.clock.advance(settleMs - 1);
    QVERIFY(f.snap().visibleText.size() < left);
    QCOMPARE(f.snap().phase, Phase::catchingUp);
    f.clock.advance(1);
    QCOMPARE(f.snap().visibleText.size(), left);
    QCOMPARE(f.snap().phase, Phase::settled);
    QCOMPARE(f.controller.activeScheduleCount(), 0);
  }

  void catchUpDurations() {
    // Microseconds in and out. 1,800,000 gives 450,000, a quarter; a quarter of 306,000 would be
    // 76,500 but the result is 300,000, and a quarter of 3,600,000 would be 900,000 but the result
    // is 800,000.
    QCOMPARE(chatAgentReplyCatchUpDurationUs(288'000), 288'000);
    QCOMPARE(chatAgentReplyCatchUpDurationUs(306'000), 300'000);
    QCOMPARE(chatAgentReplyCatchUpDurationUs(1'800'000), 450'000);
    QCOMPARE(chatAgentReplyCatchUpDurationUs(3'600'000), 800'000);
    try {
      chatAgentReplyCatchUpDurationUs(0);
      QFAIL("no error");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("normalRemaining"));
      QCOMPARE(error.message(), QStringLiteral("must be greater than zero"));
    }
    QVERIFY_THROWS_EXCEPTION(ArgumentError, ChatAgentReplyPlaybackController(false, nullptr, 0));
  }

  void finalRulesAndIgnoredUpdates() {
    Fixture f;
    // Never seen live: shown whole at once.
    f.controller.acceptFinal(kKey, QStringLiteral("整段回复"));
    QCOMPARE(f.snap().phase, Phase::settled);
    QCOMPARE(f.snap().visibleText, QStringLiteral("整段回复"));
    // Live after the final: ignored.
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("别的"));
    QCOMPARE(f.snap().fullText, QStringLiteral("整段回复"));

    const ChatAgentReplyPlaybackKey other{QStringLiteral("c1"), QStringLiteral("t2")};
    f.controller.acceptLiveUpdate(other, QStringLiteral("abc"));
    f.controller.markAwaitingFinal(other);
    QCOMPARE(f.snap(other).phase, Phase::awaitingFinal);
    f.controller.acceptLiveUpdate(other, QStringLiteral("abc"));  // same text while awaiting: ignored
    QCOMPARE(f.snap(other).phase, Phase::awaitingFinal);
    f.controller.acceptFinal(other, QString(40, QLatin1Char('z')));
    QCOMPARE(f.snap(other).phase, Phase::catchingUp);
    // 40 graphemes need 720 ms at the normal pace, which is shortened, but not to as little as 100
    // ms, so this stops inside the catch-up.
    f.clock.advance(100);
    const QString midway = f.snap(other).visibleText;
    f.controller.acceptFinal(other, QString(40, QLatin1Char('z')));  // same final again: unchanged
    QCOMPARE(f.snap(other).visibleText, midway);
    f.controller.acceptFinal(other, QString(10, QLatin1Char('z')) + QStringLiteral("!"));  // restarts from prefix
    // The new final shares ten z with the old one. What stays visible is the shorter of that
    // prefix and the part already shown, so min() keeps the check independent of the exact
    // catch-up curve.
    QCOMPARE(f.snap(other).visibleText, QString(std::min<int>(10, int(midway.size())), QLatin1Char('z')));
    // At most 11 graphemes are left, 198 ms at normal ticks, so 1000 ms is well past the end.
    f.clock.advance(1000);
    QCOMPARE(f.snap(other).phase, Phase::settled);
    QCOMPARE(f.snap(other).visibleText, QString(10, QLatin1Char('z')) + QStringLiteral("!"));
  }

  void storeEvictsLeastRecentlyUsedAndStopsItsTimer() {
    Fixture f;
    auto key = [](int i) { return ChatAgentReplyPlaybackKey{QStringLiteral("c"), QString::number(i)}; };
    for (int i = 0; i < 128; ++i) f.controller.acceptLiveUpdate(key(i), QStringLiteral("text"));
    QCOMPARE(f.controller.activeScheduleCount(), 128);
    QVERIFY(f.controller.snapshotFor(key(0)));  // reading counts as use: 1 is now the oldest
    // Key 128 is the 129th record and pushes one out. The schedule count stays at 128 because the
    // evicted record's timer ends as the new one starts.
    f.controller.acceptLiveUpdate(key(128), QStringLiteral("text"));
    QVERIFY(f.controller.hasSnapshotFor(key(0)));
    QVERIFY(!f.controller.hasSnapshotFor(key(1)));
    QCOMPARE(f.controller.store().size(), 128);
    QCOMPARE(f.controller.activeScheduleCount(), 128);
  }

  void disabledAnimationsShowWholeText() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackController controller(true, &clock);
    controller.acceptLiveUpdate(kKey, QString());
    QCOMPARE(controller.snapshotFor(kKey)->phase, Phase::loading);
    controller.acceptLiveUpdate(kKey, QStringLiteral("全部"));
    QCOMPARE(controller.snapshotFor(kKey)->phase, Phase::settled);
    QCOMPARE(controller.snapshotFor(kKey)->visibleText, QStringLiteral("全部"));
    // Even a settled record takes a differing final text, and the clock is not advanced anywhere
    // in this test.
    controller.acceptFinal(kKey, QStringLiteral("全部完成"));
    QCOMPARE(controller.snapshotFor(kKey)->visibleText, QStringLiteral("全部完成"));
    QCOMPARE(controller.activeScheduleCount(), 0);
  }

  void pausedTimersRunNothingAndCatchUpOnResume() {
    Fixture f;
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("abcdef"));
    f.clock.advance(18);
    f.controller.setTimersPaused(true);
    QCOMPARE(f.clock.activeTimerCount(), 0);
    f.clock.advance(1000);
    QCOMPARE(f.snap().visibleText, QStringLiteral("a"));
    f.controller.acceptFinal(kKey, QString(60, QLatin1Char('a')));
    QCOMPARE(f.clock.activeTimerCount(), 0);  // a catch-up started while hidden waits too
    f.clock.advance(5000);
    f.controller.setTimersPaused(false);
    // Time spent paused counts towards the catch-up. At one grapheme per tick the 59 left could
    // not appear within 16 ms, but the deadline passed during the 5000 ms, so the first step after
    // resuming settles the text.
    f.clock.advance(16);
    QCOMPARE(f.snap().phase, Phase::settled);
  }

  void disposeStopsEverything() {
    Fixture f;
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("abc"));
    f.controller.dispose();
    f.clock.advance(100);
    QCOMPARE(f.notifications, 0);
    QVERIFY(!f.controller.snapshotFor(kKey));
    // Updates after dispose are dropped quietly: no exception and no new record.
    f.controller.acceptLiveUpdate(kKey, QStringLiteral("abc"));
    QVERIFY(!f.controller.hasSnapshotFor(kKey));
  }
};

// No GUI application is needed. The moc include has to follow because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChatAgentReplyPlayback)
#include "tst_chat_agent_reply_playback.moc"
