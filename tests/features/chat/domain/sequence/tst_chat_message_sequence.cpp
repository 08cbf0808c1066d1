/*
 * Checks how message sequence numbers are followed and how agent replies get a place among the
 * other messages. The policy decides from the last and the incoming number whether there is a gap;
 * the tracker applies that kind of decision per conversation and remembers unresolved gaps until a
 * recovery with a current token clears them. The remaining tests cover the display sequence, which
 * falls back to an anchor in an agent reply's metadata, and the functions that set, carry over or
 * remove that anchor.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/sequence/chat_message_sequence_policy.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"
#include "features/chat/domain/sequence/chat_message_sequence_tracker.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Stands for "no value" in qint64 data columns. It must differ from the numbers that rows pass as
// real input, such as 0 and -5, because those have to reach the code unchanged.
constexpr qint64 kNone = -1000;

std::optional<qint64> optionalSequence(qint64 value) {
  return value == kNone ? std::nullopt : std::optional<qint64>(value);
}

// The one id serves as both server id and client id.
DmMessage userMessage(const QString& id, qint64 seq, const QString& conversationId = u"c1"_s) {
  return chatMessage(
      {.conversationId = conversationId, .messageId = id, .clientMessageId = id, .conversationSeq = seq});
}

// The id and the sequence are optional so that a row can describe a reply without a server id or
// without a number of its own.
DmMessage agentReply(const std::optional<QString>& id, std::optional<qint64> seq, QByteArrayView metadata) {
  return chatMessage({.messageId = id,
                      .clientMessageId = u"agent-reply"_s,
                      .conversationSeq = seq,
                      .senderType = u"agent"_s,
                      .metadata = jsonObjectOrNone(metadata)});
}

}  // namespace

class ChatMessageSequenceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row gives the last known and the incoming number, then the new last number and whether a
  // gap opened. Numbers of 0 or below count as absent on either side.
  void policy_data() {
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("incoming");
    QTest::addColumn<qint64>("expectedLast");
    QTest::addColumn<bool>("gap");
    // The first number is taken as it is: starting at 40 does not mean that 39 messages are
    // missing.
    QTest::newRow("first value sets the baseline") << kNone << qint64(40) << qint64(40) << false;
    QTest::newRow("next value") << qint64(40) << qint64(41) << qint64(41) << false;
    // 42 was skipped. The last number still moves on to 43, so the same gap is not reported again
    // by 44.
    QTest::newRow("jump opens a gap") << qint64(41) << qint64(43) << qint64(43) << true;
    // A late number neither lowers the last one nor opens a gap.
    QTest::newRow("late value") << qint64(43) << qint64(30) << qint64(43) << false;
    QTest::newRow("repeated value") << qint64(43) << qint64(43) << qint64(43) << false;
    QTest::newRow("incoming none") << qint64(43) << kNone << qint64(43) << false;
    QTest::newRow("incoming 0") << qint64(43) << qint64(0) << qint64(43) << false;
    QTest::newRow("incoming -5") << qint64(43) << qint64(-5) << qint64(43) << false;
    // If 0 were taken as a real last number, 9 would look like a jump. As an absent one it makes 9
    // the baseline.
    QTest::newRow("last 0 counts as none") << qint64(0) << qint64(9) << qint64(9) << false;
    // An invalid last number is not handed back either; the result is no number at all.
    QTest::newRow("nothing valid") << qint64(-2) << qint64(0) << kNone << false;
  }

  void policy() {
    QFETCH(qint64, last);
    QFETCH(qint64, incoming);
    QFETCH(qint64, expectedLast);
    QFETCH(bool, gap);
    const ChatMessageSequenceObservation observation =
        ChatMessageSequencePolicy().observe(optionalSequence(last), optionalSequence(incoming));
    QCOMPARE(observation, (ChatMessageSequenceObservation{optionalSequence(expectedLast), gap}));
  }

  // Follows one conversation through two gaps. The pending entry keeps the first gap while a
  // generation counter rises with each new one, and a token ties a recovery to the generation it
  // started from.
  void trackerRecordsTheFirstUnresolvedGap() {
    ChatMessageSequenceTracker tracker;
    QCOMPARE(tracker.observe(u"c1"_s, 40), (ChatMessageSequenceObservation{40, false}));
    QVERIFY(!tracker.observe(u"c1"_s, 41).gap);
    // Values that are not positive, or missing, return the current state and leave no gap behind.
    for (std::optional<qint64> ignored :
         {std::optional<qint64>(0), std::optional<qint64>(-5), std::optional<qint64>()}) {
      QCOMPARE(tracker.observe(u"c1"_s, ignored), (ChatMessageSequenceObservation{41, false}));
    }
    QVERIFY(tracker.pendingGaps().isEmpty());
    QVERIFY(!tracker.gapToken(u"c1"_s));

    QCOMPARE(tracker.observe(u"c1"_s, 43), (ChatMessageSequenceObservation{43, true}));
    // Kept until the end of the test to show that clearing the tracker's gaps does not change a
    // map already handed out.
    const QMap<QString, ChatMessageSequenceObservation> handedOut = tracker.pendingGaps();
    QCOMPARE(handedOut.value(u"c1"_s), (ChatMessageSequenceObservation{43, true}));
    // The padded id finds the gap of "c1", and the token carries the trimmed id with generation 1.
    const std::optional<ChatMessageSequenceGapToken> firstToken = tracker.gapToken(u" c1 "_s);
    QCOMPARE(firstToken, (ChatMessageSequenceGapToken{u"c1"_s, 1}));

    // This observation reports no gap, but the pending one from 43 is not resolved by it.
    QCOMPARE(tracker.observe(u"c1"_s, 30), (ChatMessageSequenceObservation{43, false}));
    // From 43 to 50 is a second gap. The generation becomes 2 and the last number 50, while the
    // pending entry still shows the first gap at 43.
    QVERIFY(tracker.observe(u"c1"_s, 50).gap);
    QCOMPARE(tracker.gapGeneration(u"c1"_s), 2);
    QCOMPARE(tracker.pendingGaps().value(u"c1"_s), (ChatMessageSequenceObservation{43, true}));
    QCOMPARE(tracker.lastSequence(u"c1"_s), 50);

    // A recovery that started before the second gap does not clear it.
    QVERIFY(!tracker.clearPendingGapIfCurrent(*firstToken));
    QVERIFY(tracker.pendingGaps().contains(u"c1"_s));
    // A token taken now carries generation 2 and matches, so the gap is cleared.
    QVERIFY(tracker.clearPendingGapIfCurrent(*tracker.gapToken(u"c1"_s)));
    QVERIFY(tracker.pendingGaps().isEmpty());
    // The generation in this token is right, but nothing is pending any more, so there is nothing
    // to clear.
    QVERIFY(!tracker.clearPendingGapIfCurrent({u"c1"_s, 2}));
    QCOMPARE(handedOut.size(), 1);

    tracker.clear();
    QVERIFY(!tracker.lastSequence(u"c1"_s));
    QCOMPARE(tracker.gapGeneration(u"c1"_s), 0);
  }

  void batchObservesInAscendingOrder() {
    ChatMessageSequenceTracker tracker;
    tracker.observe(u"c1"_s, 4);
    // In ascending order the values after 4 are 5, 6 and 8, with the missing one skipped. Only 7
    // is absent, so the batch reports a gap and records it at 8.
    QVERIFY(tracker.observeBatch(u"c1"_s, {5, std::nullopt, 8, 6}));
    QCOMPARE(tracker.lastSequence(u"c1"_s), 8);
    QCOMPARE(tracker.pendingGaps().value(u"c1"_s), (ChatMessageSequenceObservation{8, true}));

    // Sorted this is 1, 2, 2, 3: the 1 sets the baseline and the repeated 2 is harmless.
    QVERIFY(!tracker.observeBatch(u"c2"_s, {3, 1, 2, 2}));
    QCOMPARE(tracker.lastSequence(u"c2"_s), 3);
    // Every value is observed even after a gap.
    QVERIFY(tracker.observeBatch(u"c3"_s, {1, 5, 9}));
    QCOMPARE(tracker.gapGeneration(u"c3"_s), 2);
  }

  // A message has a display sequence only with a server id that is not blank. Its own positive
  // number is used; an agent reply without one falls back to the anchor in its metadata.
  void displaySequence_data() {
    QTest::addColumn<DmMessage>("message");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("sequence") << userMessage(u"m1"_s, 5) << qint64(5);
    QTest::newRow("no server id") << chatMessage({.clientMessageId = u"k"_s, .conversationSeq = 5}) << kNone;
    QTest::newRow("blank server id") << chatMessage({.messageId = u" "_s, .conversationSeq = 5}) << kNone;
    QTest::newRow("sequence 0") << userMessage(u"m1"_s, 0) << kNone;
    QTest::newRow("agent anchor") << agentReply(u"a1"_s, std::nullopt, R"({"agent":{"display_anchor_sequence":12}})")
                                  << qint64(12);
    // The anchor has to be an integer in the JSON: 12.0 is read as a real number and refused.
    QTest::newRow("agent anchor as a real")
        << agentReply(u"a1"_s, 0, R"({"agent":{"display_anchor_sequence":12.0}})") << kNone;
    QTest::newRow("agent anchor 0") << agentReply(u"a1"_s, 0, R"({"agent":{"display_anchor_sequence":0}})") << kNone;
    // The anchor is valid, but the sender is not marked as an agent, so it is not used.
    QTest::newRow("anchor on a user message")
        << chatMessage(
               {.messageId = u"m1"_s, .metadata = jsonObjectOrNone(R"({"agent":{"display_anchor_sequence":12}})")})
        << kNone;
  }

  void displaySequence() {
    QFETCH(DmMessage, message);
    QFETCH(qint64, expected);
    QCOMPARE(chatMessageDisplaySequence(message), optionalSequence(expected));
  }

  // An agent reply without a number of its own is anchored at the user message it answers. Each
  // row gives the reply and the anchor its metadata should hold afterwards.
  void reanchorAgentReplies_data() {
    QTest::addColumn<DmMessage>("reply");
    QTest::addColumn<qint64>("expectedAnchor");
    // The blanks around the id check that it is trimmed before the lookup, so it still finds m15.
    const QByteArray answering = R"({"agent":{"source_message_id":" m15 "}})";
    QTest::newRow("anchored at the answered user message")
        << agentReply(u"a1"_s, std::nullopt, answering) << qint64(15);
    QTest::newRow("sequence 0 counts as none") << agentReply(u"a1"_s, 0, answering) << qint64(15);
    QTest::newRow("a wrong anchor is corrected")
        << agentReply(u"a1"_s, std::nullopt, R"({"agent":{"source_message_id":"m15","display_anchor_sequence":3}})")
        << qint64(15);
    // With m99 absent there is nothing to derive an anchor from, and the existing 3 is better kept
    // than lost.
    QTest::newRow("answered message not in the list keeps its anchor")
        << agentReply(u"a1"_s, std::nullopt, R"({"agent":{"source_message_id":"m99","display_anchor_sequence":3}})")
        << qint64(3);
    QTest::newRow("own sequence is never re-anchored") << agentReply(u"a1"_s, 16, answering) << kNone;
    QTest::newRow("no server id") << agentReply(std::nullopt, std::nullopt, answering) << kNone;
    // a20 is in the list and has a sequence, but only a user message can serve as the answered
    // one.
    QTest::newRow("answering an agent message")
        << agentReply(u"a1"_s, std::nullopt, R"({"agent":{"source_message_id":"a20"}})") << kNone;
    QTest::newRow("answering a message of another conversation")
        << agentReply(u"a1"_s, std::nullopt, R"({"agent":{"source_message_id":"x15"}})") << kNone;
  }

  void reanchorAgentReplies() {
    QFETCH(DmMessage, reply);
    QFETCH(qint64, expectedAnchor);
    // The reply under test sits at index 2. Around it are a valid target, an agent message and a
    // user message of conversation c2, so the rows can point at a wrong target that really exists.
    const QList<DmMessage> messages{userMessage(u"m15"_s, 15), agentReply(u"a20"_s, 20, {}), reply,
                                    userMessage(u"x15"_s, 15, u"c2"_s)};
    const QList<DmMessage> result = reconcileAgentDisplayAnchorSequences(messages);
    QCOMPARE(result.size(), messages.size());
    const JsonObject metadata = result[2].metadata().value_or(JsonObject());
    const JsonValue anchor = metadata.value("agent"_L1).toObject().value("display_anchor_sequence"_L1);
    QCOMPARE(anchor, expectedAnchor == kNone ? JsonValue() : JsonValue(expectedAnchor));
    // The single-message function must agree with the one that handles the whole list.
    QCOMPARE(reconcileAgentDisplayAnchorSequence(messages, reply), result[2]);
    QCOMPARE(result[0], messages[0]);
  }

  // Covers an update of metadata that may lack the anchor. The incoming anchor wins; otherwise a
  // valid existing one is merged into the incoming agent object, and the other keys stay.
  void preserveAndRemoveAnchors_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("incoming");
    QTest::addColumn<QByteArray>("preserved");
    QTest::newRow("incoming anchor kept") << QByteArray(R"({"agent":{"display_anchor_sequence":15}})")
                                          << QByteArray(R"({"agent":{"display_anchor_sequence":4}})")
                                          << QByteArray(R"({"agent":{"display_anchor_sequence":4}})");
    QTest::newRow("existing anchor carried over")
        << QByteArray(R"({"agent":{"display_anchor_sequence":15}})") << QByteArray(R"({"agent":{"task_id":"t"},"a":1})")
        << QByteArray(R"({"agent":{"task_id":"t","display_anchor_sequence":15},"a":1})");
    QTest::newRow("carried over into no metadata")
        << QByteArray(R"({"agent":{"display_anchor_sequence":15}})") << QByteArray()
        << QByteArray(R"({"agent":{"display_anchor_sequence":15}})");
    // An anchor of 0 is not valid, so nothing is carried over and no metadata is created.
    QTest::newRow("no existing anchor") << QByteArray(R"({"agent":{"display_anchor_sequence":0}})") << QByteArray()
                                        << QByteArray();
  }

  void preserveAndRemoveAnchors() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, incoming);
    QFETCH(QByteArray, preserved);
    QCOMPARE(preserveAgentDisplayAnchorSequence(jsonObjectOrNone(existing), jsonObjectOrNone(incoming)),
             jsonObjectOrNone(preserved));
  }

  void removeAnchor() {
    QCOMPARE(
        removeAgentDisplayAnchorSequence(jsonObjectOrNone(R"({"agent":{"display_anchor_sequence":99,"task_id":"t"}})")),
        jsonObjectOrNone(R"({"agent":{"task_id":"t"}})"));
    // Removing the last key leaves an empty agent object in place; the key "agent" itself is not
    // dropped.
    QCOMPARE(removeAgentDisplayAnchorSequence(jsonObjectOrNone(R"({"agent":{"display_anchor_sequence":99}})")),
             jsonObjectOrNone(R"({"agent":{}})"));
    // An "agent" value that is not an object has no anchor to remove and passes through unchanged.
    QCOMPARE(removeAgentDisplayAnchorSequence(jsonObjectOrNone(R"({"agent":"x"})")),
             jsonObjectOrNone(R"({"agent":"x"})"));
    QCOMPARE(removeAgentDisplayAnchorSequence(std::nullopt), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(ChatMessageSequenceTest)
#include "tst_chat_message_sequence.moc"
