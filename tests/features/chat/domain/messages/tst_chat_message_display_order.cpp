/*
 * Checks the order in which chat messages are shown and the marks that decide it. Server messages
 * without a usable sequence come first, then those placed by sequence or by an anchor, then local
 * messages without an anchor, and last the agent message still being streamed; inside a group,
 * time and finally a stable key decide. The comparison is tested on pairs, the sort on a mixed
 * list, and the parts they rest on, streaming recognition and display time, on single messages.
 * The remaining tests cover how anchors are attached, removed and restored.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/messages/chat_message_display_order.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The id doubles as client id, so keysOf can name server messages too. Throughout these tests
// second 0 is 08:30:00 UTC, which helps when reading the times in the JSON: 08:30:20Z is second
// 20.
DmMessage server(const QString& id, std::optional<qint64> seq, qint64 second, QByteArrayView metadata = {}) {
  return chatMessage({.messageId = id,
                      .clientMessageId = id,
                      .conversationSeq = seq,
                      .createdAt = atSecond(second),
                      .metadata = jsonObjectOrNone(metadata)});
}

// No server id and no sequence; only metadata can give such a message a place among the sequences.
DmMessage local(const QString& clientId, qint64 second, QByteArrayView metadata = {},
                const QString& status = u"sending"_s) {
  return chatMessage({.clientMessageId = clientId,
                      .senderUserId = u"me"_s,
                      .status = status,
                      .createdAt = atSecond(second),
                      .metadata = jsonObjectOrNone(metadata)});
}

// Without an id the client id is agent-task:t1, whatever task id the metadata names.
DmMessage agent(const std::optional<QString>& id, const QString& status, qint64 second, QByteArrayView metadata) {
  return chatMessage({.messageId = id,
                      .clientMessageId = id.value_or(u"agent-task:t1"_s),
                      .senderType = u"agent"_s,
                      .status = status,
                      .createdAt = atSecond(second),
                      .metadata = jsonObjectOrNone(metadata)});
}

// Together with an agent sender and the status sending, this is enough to count as streaming.
const char* const kStreaming = R"({"agent":{"task_id":"t1","task_status":"processing"}})";

QStringList keysOf(const QList<DmMessage>& messages) {
  QStringList keys;
  for (const DmMessage& message : messages) keys.append(message.clientMessageId());
  return keys;
}

}  // namespace

class ChatMessageDisplayOrderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void compare_data() {
    QTest::addColumn<DmMessage>("a");
    QTest::addColumn<DmMessage>("b");
    QTest::addColumn<int>("expected");

    const DmMessage seq12 = server(u"m12"_s, 12, 20);
    const DmMessage seq13 = server(u"m13"_s, 13, 30);
    const DmMessage anchored12 = local(u"k1"_s, 5, R"({"local_outgoing_display_anchor_sequence":12})");
    QTest::newRow("conversation id first")
        << chatMessage({.conversationId = u"a"_s, .messageId = u"m1"_s, .createdAt = atSecond(99)})
        << chatMessage({.conversationId = u"b"_s, .clientMessageId = u"k"_s, .createdAt = atSecond(0)}) << -1;
    QTest::newRow("local anchored at 12 after sequence 12, though created earlier") << anchored12 << seq12 << 1;
    QTest::newRow("local anchored at 12 before sequence 13") << anchored12 << seq13 << -1;
    // The fraction is cut off: 3.7 becomes 3, which puts the message after sequence 3 and, in the
    // next row, before 4. Rounding to 4 would put it after 4.
    QTest::newRow("anchor 3.7 counts as 3")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_anchor_sequence":3.7})") << server(u"m3"_s, 3, 50) << 1;
    QTest::newRow("anchor 3.7 stays before 4")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_anchor_sequence":3.7})") << server(u"m4"_s, 4, 50) << -1;
    // An accepted anchor of -1 would come before 99. Ignored, it leaves the message among the live
    // local ones, after every sequence.
    QTest::newRow("anchor -1 is no anchor")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_anchor_sequence":-1})") << server(u"m9"_s, 99, 50) << 1;
    QTest::newRow("anchor text is no anchor")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_anchor_sequence":"1"})") << server(u"m9"_s, 99, 50) << 1;
    // Once sent, a local message holds on to its anchor only if it was retried; here the anchor 1
    // is ignored, or the result would be -1.
    QTest::newRow("a sent local message without retry time has no anchor")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_anchor_sequence":1})", u"sent"_s) << server(u"m9"_s, 99, 50)
        << 1;
    QTest::newRow("the live-order mark wins over the anchor")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_anchor_sequence":1,"local_outgoing_live_order":true})")
        << server(u"m9"_s, 99, 50) << 1;
    // Without the mark, a missing sequence would send this message to the front, ahead of 99.
    QTest::newRow("a server message without sequence but with the mark is live")
        << server(u"m1"_s, std::nullopt, 0, R"({"local_outgoing_live_order":true})") << server(u"m9"_s, 99, 50) << 1;
    QTest::newRow("compatibility bucket first: sequence 0") << server(u"m0"_s, 0, 99) << server(u"m1"_s, 1, 0) << -1;
    QTest::newRow("compatibility bucket first: no sequence") << server(u"m0"_s, std::nullopt, 99) << anchored12 << -1;
    // 16:30:25 at +08:00 is second 25, later than the 20 of sequence 12, although the agent
    // message was created at second 10.
    QTest::newRow("agent anchor at 12 after the server message 12 by display time")
        << agent(u"a1"_s, u"sent"_s, 10, R"({"agent":{"display_anchor_sequence":12,
                                                       "display_anchor_at":"2026-01-05T16:30:25+08:00"}})")
        << seq12 << 1;
    // At the same anchor the agent message goes before the local one, even with second 99 against
    // 5: kind is compared before time.
    QTest::newRow("agent anchor at 12 before the local message anchored at 12")
        << agent(u"a1"_s, u"sent"_s, 99, R"({"agent":{"display_anchor_sequence":12}})") << anchored12 << -1;
    // Agent anchors must be written as whole numbers, unlike local ones, where 3.7 is accepted.
    // With 12.0 rejected the message has neither anchor nor sequence and falls to the front.
    QTest::newRow("agent anchor 12.0 does not count")
        << agent(u"a1"_s, u"sent"_s, 99, R"({"agent":{"display_anchor_sequence":12.0}})") << seq12 << -1;
    QTest::newRow("local without anchor after every sequence") << local(u"k1"_s, 0) << server(u"m9"_s, 9999, 50) << 1;
    QTest::newRow("streaming agent message last")
        << agent(std::nullopt, u"sending"_s, 0, kStreaming) << local(u"k1"_s, 99) << 1;
    // Seconds 60 and 30 by last activity give 1; by creation, 0 and 10, the result would be -1.
    QTest::newRow("streaming messages by last activity")
        << agent(std::nullopt, u"sending"_s, 0,
                 R"({"agent":{"task_id":"t1","task_status":"waiting","last_active_at":"2026-01-05T08:31:00Z"}})")
        << agent(std::nullopt, u"sending"_s, 10,
                 R"({"agent":{"task_id":"t2","task_status":"processing","last_active_at":"2026-01-05T08:30:30Z"}})")
        << 1;
    QTest::newRow("a process event is never the streaming message")
        << agent(std::nullopt, u"sending"_s, 99,
                 R"({"agent":{"task_id":"t1","task_status":"processing"},"agent_event":{"kind":"tool_approval"}})")
        << agent(std::nullopt, u"sending"_s, 0, kStreaming) << -1;
    // The retry time is second 120 and so later than 60; the creation second 0 would give -1.
    QTest::newRow("retry time is the display time")
        << local(u"k1"_s, 0, R"({"local_outgoing_display_retry_at":"2026-01-05T08:32:00Z"})") << local(u"k2"_s, 60)
        << 1;
    QTest::newRow("created time after an equal display time")
        << agent(u"a1"_s, u"sent"_s, 5,
                 R"({"agent":{"display_anchor_sequence":3,"display_anchor_at":"2026-01-05T08:30:00Z"}})")
        << agent(u"a2"_s, u"sent"_s, 1,
                 R"({"agent":{"display_anchor_sequence":3,"display_anchor_at":"2026-01-05T08:30:00Z"}})")
        << 1;
    QTest::newRow("stable key: server id before client id text")
        << server(u"x"_s, 1, 0)
        << chatMessage({.clientMessageId = u"x"_s,
                        .conversationSeq = 1,
                        .createdAt = atSecond(0),
                        .metadata = jsonObjectOrNone(R"({"local_outgoing_display_anchor_sequence":1})")})
        << -1;
    QTest::newRow("stable key of messages without ids")
        << chatMessage({.content = u"a"_s, .status = u"sending"_s})
        << chatMessage({.content = u"b"_s, .status = u"sending"_s}) << -1;
    QTest::newRow("equal") << local(u"k1"_s, 3) << local(u"k1"_s, 3) << 0;
  }

  void compare() {
    QFETCH(DmMessage, a);
    QFETCH(DmMessage, b);
    QFETCH(int, expected);
    QCOMPARE(compareConversationMessagesForDisplay(a, b), expected);
    // Swapping the arguments must flip the sign, or sorting with this comparison would have no
    // defined result. QCOMPARE also pins the values to exactly -1, 0 and 1.
    QCOMPARE(compareConversationMessagesForDisplay(b, a), -expected);
  }

  void sortsEveryKindIntoPlace() {
    const QList<DmMessage> messages{
        agent(std::nullopt, u"sending"_s, 0, kStreaming),
        local(u"local-live"_s, 1),
        server(u"seq-13"_s, 13, 40),
        local(u"local-at-12"_s, 2, R"({"local_outgoing_display_anchor_sequence":12})"),
        agent(u"agent-at-12"_s, u"sent"_s, 35, R"({"agent":{"display_anchor_sequence":12}})"),
        server(u"seq-12"_s, 12, 30),
        server(u"no-seq"_s, std::nullopt, 50),
    };
    // no-seq is first in spite of second 50. Sequence 12 then collects its anchored messages,
    // agent before local, ahead of 13; the local message without an anchor and the streaming one
    // close the list, though they are the two oldest.
    QCOMPARE(keysOf(sortConversationMessagesForDisplay(messages)),
             (QStringList{u"no-seq"_s, u"seq-12"_s, u"agent-at-12"_s, u"local-at-12"_s, u"seq-13"_s, u"local-live"_s,
                          u"agent-task:t1"_s}));
    // Sorted lists are remembered: the same list again, and the sorted list grown by a message that belongs
    // before others, still come out in order.
    const QList<DmMessage> sorted = sortConversationMessagesForDisplay(messages);
    QCOMPARE(keysOf(sortConversationMessagesForDisplay(messages)), keysOf(sorted));
    QList<DmMessage> grown = sorted;
    // The new message sits at the end but belongs second, so a remembered prefix must not be
    // returned with the rest simply appended.
    grown.append(server(u"seq-11"_s, 11, 20));
    QCOMPARE(keysOf(sortConversationMessagesForDisplay(grown)).mid(0, 3),
             (QStringList{u"no-seq"_s, u"seq-11"_s, u"seq-12"_s}));
    // Shrunk back to the earlier list, the result must not still contain seq-11.
    grown.removeLast();
    QCOMPARE(keysOf(sortConversationMessagesForDisplay(grown)).mid(0, 3),
             (QStringList{u"no-seq"_s, u"seq-12"_s, u"agent-at-12"_s}));
  }

  void streamingRecognition_data() {
    QTest::addColumn<DmMessage>("message");
    QTest::addColumn<bool>("streaming");
    QTest::newRow("processing") << agent(std::nullopt, u"sending"_s, 0, kStreaming) << true;
    // A server id does not rule out streaming while the task is waiting; padding and case are
    // ignored.
    QTest::newRow("waiting, padded") << agent(u"a1"_s, u" Sending "_s, 0,
                                              R"({"agent":{"task_id":"t","task_status":" WAITING "}})")
                                     << true;
    // The task is done, but the announced reply r has no message yet, so this one keeps its place
    // at the end until the reply arrives. In the next row the server id r shows that it has.
    QTest::newRow("completed, result announced, not arrived")
        << agent(std::nullopt, u"sending"_s, 0,
                 R"({"agent":{"task_id":"t","task_status":"completed","result_message_id":"r"}})")
        << true;
    QTest::newRow("completed with a server id")
        << agent(u"r"_s, u"sending"_s, 0,
                 R"({"agent":{"task_id":"t","task_status":"completed","result_message_id":"r"}})")
        << false;
    QTest::newRow("completed without result id")
        << agent(std::nullopt, u"sending"_s, 0, R"({"agent":{"task_id":"t","task_status":"completed"}})") << false;
    QTest::newRow("status sent") << agent(std::nullopt, u"sent"_s, 0, kStreaming) << false;
    QTest::newRow("blank task id") << agent(std::nullopt, u"sending"_s, 0,
                                            R"({"agent":{"task_id":" ","task_status":"processing"}})")
                                   << false;
    QTest::newRow("user sender") << local(u"k"_s, 0, kStreaming) << false;
    QTest::newRow("process event")
        << agent(std::nullopt, u"sending"_s, 0,
                 R"({"agent":{"task_id":"t","task_status":"processing"},"agent_event":{"kind":"x"}})")
        << false;
    QTest::newRow("blank process event kind")
        << agent(std::nullopt, u"sending"_s, 0,
                 R"({"agent":{"task_id":"t","task_status":"processing"},"agent_event":{"kind":" "}})")
        << true;
  }

  void streamingRecognition() {
    QFETCH(DmMessage, message);
    QFETCH(bool, streaming);
    QCOMPARE(isActiveAgentStreamingMessage(message), streaming);
  }

  void displayTime_data() {
    QTest::addColumn<DmMessage>("message");
    QTest::addColumn<qint64>("second");
    QTest::newRow("created") << local(u"k"_s, 7) << qint64(7);
    QTest::newRow("retry time") << local(u"k"_s, 7, R"({"local_outgoing_display_retry_at":"2026-01-05T08:30:20Z"})")
                                << qint64(20);
    // Text that is no time falls back to the creation time, like the number 5 further down.
    QTest::newRow("unreadable retry time")
        << local(u"k"_s, 7, R"({"local_outgoing_display_retry_at":"soon"})") << qint64(7);
    QTest::newRow("streaming by last activity")
        << agent(std::nullopt, u"sending"_s, 7,
                 R"({"agent":{"task_id":"t","task_status":"processing","last_active_at":"2026-01-05T08:30:09Z"}})")
        << qint64(9);
    QTest::newRow("streaming with unreadable last activity")
        << agent(std::nullopt, u"sending"_s, 7,
                 R"({"agent":{"task_id":"t","task_status":"processing","last_active_at":5}})")
        << qint64(7);
    QTest::newRow("persistent agent anchor time, converted to UTC")
        << agent(u"a"_s, u"sent"_s, 7, R"({"agent":{"display_anchor_at":"2026-01-05T16:30:11+08:00"}})") << qint64(11);
    QTest::newRow("anchor time of a user message ignored")
        << server(u"m"_s, 1, 7, R"({"agent":{"display_anchor_at":"2026-01-05T08:30:11Z"}})") << qint64(7);
  }

  void displayTime() {
    QFETCH(DmMessage, message);
    QFETCH(qint64, second);
    const Instant time = chatMessageDisplayTime(message);
    QCOMPARE(time.microsSinceEpoch(), atSecond(second).microsSinceEpoch());
    QVERIFY(time.isUtc());
  }

  void anchorsNewAndRetriedMessages() {
    const QList<DmMessage> messages{server(u"m5"_s, 5, 0),
                                    agent(u"a"_s, u"sent"_s, 1, R"({"agent":{"display_anchor_sequence":9}})"),
                                    local(u"k0"_s, 2, R"({"local_outgoing_display_anchor_sequence":40})")};
    // The anchor is the highest place taken by a server sequence or an agent anchor: 9 beats 5,
    // and the local anchor 40 is left out. Existing metadata is kept.
    QCOMPARE(attachLocalOutgoingDisplayAnchor(messages, jsonObjectOrNone(R"({"a":1})")),
             jsonObjectOrNone(R"({"a":1,"local_outgoing_display_anchor_sequence":9})"));
    // With no messages the anchor is 0, and missing metadata is created for it.
    QCOMPARE(attachLocalOutgoingDisplayAnchor({}, std::nullopt),
             jsonObjectOrNone(R"({"local_outgoing_display_anchor_sequence":0})"));

    const DmMessage failed = local(u"k1"_s, 1, R"({"local_outgoing_display_anchor_sequence":2})", u"failed"_s);
    // A local time goes in on purpose, since the retry time must be stored as UTC text. The old
    // anchor 2 gives way to 9, the current end of the list.
    const DmMessage retried = prepareLocalOutgoingRetryDisplay(messages, failed, atSecond(60).toLocalTime());
    QCOMPARE(retried.createdAt(), atSecond(60));
    QCOMPARE(retried.metadata(), jsonObjectOrNone(R"({"local_outgoing_display_anchor_sequence":9,
                                  "local_outgoing_display_retry_at":"2026-01-05T08:31:00.000Z"})"));
    QVERIFY(hasLocalOutgoingDisplayRetry(retried));
    QVERIFY(!hasLocalOutgoingDisplayRetry(failed));

    // Confirmed later, it keeps its place after 9 and before the next sequence, whatever the times say.
    const DmMessage confirmed = retried.copyWith({.status = u"sent"_s});
    // The anchor still counts after the change to sent because a retry time is present. By time
    // alone, second 60 against 0, the message would also land after 10.
    QCOMPARE(compareConversationMessagesForDisplay(confirmed, server(u"m9"_s, 9, 0)), 1);
    QCOMPARE(compareConversationMessagesForDisplay(confirmed, server(u"m10"_s, 10, 0)), -1);
  }

  void removeAnchor_data() {
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("none") << QByteArray() << QByteArray();
    QTest::newRow("without the anchor") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})");
    // Metadata that held nothing else becomes missing, not an empty object.
    QTest::newRow("only the anchor") << QByteArray(R"({"local_outgoing_display_anchor_sequence":3})") << QByteArray();
    QTest::newRow("anchor and retry time")
        << QByteArray(R"({"local_outgoing_display_anchor_sequence":3,"local_outgoing_display_retry_at":"x"})")
        << QByteArray(R"({"local_outgoing_display_retry_at":"x"})");
  }

  void removeAnchor() {
    QFETCH(QByteArray, metadata);
    QFETCH(QByteArray, expected);
    QCOMPARE(removeLocalOutgoingDisplayAnchor(jsonObjectOrNone(metadata)), jsonObjectOrNone(expected));
  }

  void restoredSendingMessagesTimeOut_data() {
    QTest::addColumn<DmMessage>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("9 s old stays sending") << local(u"k"_s, 51) << u"sending"_s << QString();
    // Created at second 50 with the clock at 60: the limit itself counts as timed out.
    QTest::newRow("10 s old fails") << local(u"k"_s, 50) << u"failed"_s << u"LOCAL_ACK_TIMEOUT"_s;
    QTest::newRow("someone else's stays")
        << chatMessage({.clientMessageId = u"k"_s, .senderUserId = u"u2"_s, .status = u"sending"_s}) << u"sending"_s
        << QString();
    QTest::newRow("failed stays") << local(u"k"_s, 0, {}, u"failed"_s) << u"failed"_s << QString();
  }

  void restoredSendingMessagesTimeOut() {
    QFETCH(DmMessage, message);
    QFETCH(QString, status);
    QFETCH(QString, code);
    const QList<DmMessage> result = reconcileRestoredLocalOutgoingDeliveryStates({message}, u"me"_s, atSecond(60));
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].status(), status);
    QCOMPARE(result[0].failedReasonCode().value_or(QString()), code);
  }

  void restoredLocalMessagesGetAnchors() {
    // Server messages 3, 7 and 5 are out of order, created at seconds 10, 30 and 20. A restored
    // message without an anchor takes the highest sequence created before it: not-sent at 25 gets
    // 5, early at 5 gets 0, null-anchor at 40 gets 7.
    const QList<DmMessage> messages{
        local(u"not-sent"_s, 25, {}, u"not_sent"_s),
        local(u"not-sent-coded"_s, 26, {}, u"not_sent"_s).copyWith({.failedReasonCode = u" LOCAL_SEND_FAILED "_s}),
        server(u"m3"_s, 3, 10),
        server(u"m7"_s, 7, 30),
        server(u"m5"_s, 5, 20),
        local(u"early"_s, 5),
        local(u"kept-anchor"_s, 40, R"({"local_outgoing_display_anchor_sequence":1})"),
        local(u"null-anchor"_s, 40, R"({"local_outgoing_display_anchor_sequence":null})"),
        chatMessage({.clientMessageId = u"other"_s,
                     .senderUserId = u"u2"_s,
                     .status = u"sending"_s,
                     .createdAt = atSecond(40)}),
    };
    const QList<DmMessage> result = reconcileLocalOutgoingDisplayAnchors(messages, u"me"_s);
    QHash<QString, DmMessage> byKey;
    for (const DmMessage& message : result) byKey.insert(message.clientMessageId(), message);
    // Gives an undefined value when the metadata or the key is missing, which keeps a missing
    // anchor apart from a stored null or 0.
    const auto anchorOf = [&](const char* key) {
      return byKey.value(QString::fromLatin1(key))
          .metadata()
          .value_or(JsonObject())
          .value("local_outgoing_display_anchor_sequence"_L1);
    };
    QCOMPARE(byKey.value(u"not-sent"_s).status(), u"failed"_s);
    // not_sent becomes failed. A code is filled in only when none is set; the padded one below is
    // trimmed and kept.
    QCOMPARE(byKey.value(u"not-sent"_s).failedReasonCode(), u"LOCAL_SOCKET_UNAVAILABLE"_s);
    QCOMPARE(byKey.value(u"not-sent-coded"_s).failedReasonCode(), u"LOCAL_SEND_FAILED"_s);
    QCOMPARE(anchorOf("not-sent"), JsonValue(5));
    QCOMPARE(anchorOf("early"), JsonValue(0));
    // An existing anchor is not recalculated, or this would be 7. A null, as in the next line,
    // counts as missing.
    QCOMPARE(anchorOf("kept-anchor"), JsonValue(1));
    QCOMPARE(anchorOf("null-anchor"), JsonValue(7));
    QVERIFY(anchorOf("other").isUndefined());
    QCOMPARE(keysOf(result), (QStringList{u"early"_s, u"kept-anchor"_s, u"m3"_s, u"m5"_s, u"not-sent"_s,
                                          u"not-sent-coded"_s, u"m7"_s, u"null-anchor"_s, u"other"_s}));
  }
};

QTEST_GUILESS_MAIN(ChatMessageDisplayOrderTest)
#include "tst_chat_message_display_order.moc"
