/*
 * Checks how copies of the same chat message, from local sending, stored snapshots and server
 * pages, are brought down to one list in display order. Messages are built with the fields that
 * decide a match: server id, client id, sender, sequence and metadata. They go through the
 * reconciler, and the outcome is compared as short "server id/client id" texts or as whole
 * metadata objects. Two further groups cover the comparison that tells whether two messages state
 * the same facts, and the mapping of a history item to a message, which fills in a missing sender.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/history/chat_history_reconciler.h"
#include "features/chat/domain/messages/chat_message_fact_equivalence.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The client id falls back to the server id, and the sequence doubles as the creation second, so
// order by sequence and order by time agree. A message without a sequence is dated at second 0.
DmMessage server(const QString& id, std::optional<qint64> seq, QByteArrayView metadata = {},
                 const QString& clientId = QString()) {
  return chatMessage({.messageId = id,
                      .clientMessageId = clientId.isEmpty() ? id : clientId,
                      .conversationSeq = seq,
                      .senderUserId = u"u2"_s,
                      .createdAt = atSecond(seq.value_or(0)),
                      .metadata = jsonObjectOrNone(metadata)});
}

// A message without a server id that stands for an agent's pending answer. Its metadata names the
// server message it waits for in result_message_id, and also carries tool traces and the
// live-order mark, so the tests can see what survives a takeover.
DmMessage taskPlaceholder(const QString& clientId, const QString& resultId, qint64 second = 100) {
  return chatMessage(
      {.clientMessageId = clientId,
       .senderType = u"agent"_s,
       .content = u"正在生成"_s,
       .status = u"sending"_s,
       .createdAt = atSecond(second),
       .metadata = jsonObjectOrNone(QByteArray(
           QByteArray(R"({"agent":{"task_id":"t1","task_status":"completed","result_message_id":")") +
           resultId.toUtf8() + R"("},"agent_tool_traces":[{"tool":"search"}],"local_outgoing_live_order":true})"))});
}

// The metadata holds nothing but the model, so any task fields or traces found after a takeover
// must come from the placeholder.
DmMessage agentFinal(const QString& id) {
  return chatMessage({.messageId = id,
                      .clientMessageId = id,
                      .conversationSeq = 2,
                      .senderType = u"agent"_s,
                      .content = u"答案"_s,
                      .createdAt = atSecond(101),
                      .metadata = jsonObjectOrNone(R"({"agent":{"model":"m"}})")});
}

// Gives each message as server id, slash, client id, with "-" where there is no server id. The
// client id is trimmed, so the local " k1 " reads as k1.
QStringList describe(const QList<DmMessage>& messages) {
  QStringList texts;
  for (const DmMessage& message : messages) {
    texts.append(message.messageId().value_or(u"-"_s) + u"/"_s + message.clientMessageId().trimmed());
  }
  return texts;
}

}  // namespace

class ChatHistoryReconcilerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sameServerMessageTwiceKeepsTheLocalFacts() {
    const DmMessage fromSnapshot = server(u"m1"_s, 12, R"({"agent_tool_traces":[{"tool":"a"}],"x":1})");
    const DmMessage fromPage =
        server(u"m1"_s, std::nullopt, R"({"agent_tool_traces":[],"x":2})").copyWith({.content = u"edited"_s});
    // The later copy counts as the incoming one and its content wins. It brings no sequence, so 12
    // stays, and its empty trace list does not wipe out the stored traces, while x moves from 1 to
    // 2.
    const QList<DmMessage> result = ChatHistoryReconciler::deduplicate({fromSnapshot, fromPage});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].conversationSeq(), 12);
    QCOMPARE(result[0].content(), u"edited"_s);
    QCOMPARE(result[0].metadata(), jsonObjectOrNone(R"({"agent_tool_traces":[{"tool":"a"}],"x":2})"));
  }

  void serverFactsMerge_data() {
    QTest::addColumn<qint64>("existingSeq");  // 0 stands for none where noted
    QTest::addColumn<qint64>("incomingSeq");
    QTest::addColumn<QByteArray>("existingMetadata");
    QTest::addColumn<QByteArray>("incomingMetadata");
    QTest::addColumn<qint64>("expectedSeq");
    QTest::addColumn<QByteArray>("expectedMetadata");
    // An incoming sequence of 0 is no real position and must not replace 12.
    QTest::newRow("incoming 0 keeps 12") << qint64(12) << qint64(0) << QByteArray() << QByteArray() << qint64(12)
                                         << QByteArray();
    QTest::newRow("incoming 13 wins over 12")
        << qint64(12) << qint64(13) << QByteArray() << QByteArray() << qint64(13) << QByteArray();
    QTest::newRow("non-empty incoming traces replace")
        << qint64(1) << qint64(1) << QByteArray(R"({"agent_tool_traces":[1]})")
        << QByteArray(R"({"agent_tool_traces":[2]})") << qint64(1) << QByteArray(R"({"agent_tool_traces":[2]})");
    // Neither copy has a real sequence, so the mark from the stored copy must outlive an incoming
    // copy without metadata.
    QTest::newRow("live-order mark survives without a sequence")
        << qint64(0) << qint64(0) << QByteArray(R"({"local_outgoing_live_order":true})") << QByteArray() << qint64(0)
        << QByteArray(R"({"local_outgoing_live_order":true})");
    // With sequence 4 the message has its place from the server. The mark goes although both
    // copies carry it, and the unrelated key a stays.
    QTest::newRow("live-order mark dropped once sequenced")
        << qint64(0) << qint64(4) << QByteArray(R"({"local_outgoing_live_order":true})")
        << QByteArray(R"({"local_outgoing_live_order":true,"a":1})") << qint64(4) << QByteArray(R"({"a":1})");
    // The anchor sits inside the nested agent object, so that object is merged key by key: task_id
    // comes from the incoming copy and 15 from the stored one.
    QTest::newRow("agent anchor carried over")
        << qint64(0) << qint64(0) << QByteArray(R"({"agent":{"display_anchor_sequence":15}})")
        << QByteArray(R"({"agent":{"task_id":"t"}})") << qint64(0)
        << QByteArray(R"({"agent":{"task_id":"t","display_anchor_sequence":15}})");
  }

  void serverFactsMerge() {
    QFETCH(qint64, existingSeq);
    QFETCH(qint64, incomingSeq);
    QFETCH(QByteArray, existingMetadata);
    QFETCH(QByteArray, incomingMetadata);
    QFETCH(qint64, expectedSeq);
    QFETCH(QByteArray, expectedMetadata);
    const QList<DmMessage> result = ChatHistoryReconciler::deduplicate(
        {server(u"m1"_s, existingSeq, existingMetadata), server(u"m1"_s, incomingSeq, incomingMetadata)});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].conversationSeq(), expectedSeq);
    QCOMPARE(result[0].metadata(), jsonObjectOrNone(expectedMetadata));
  }

  void localCopyAndServerCopy_data() {
    QTest::addColumn<DmMessage>("local");
    QTest::addColumn<QStringList>("expected");
    // The client id is padded to show that matching trims it. Second 50 puts an unmatched local
    // copy behind the server copy at second 5, which fixes the order in the expected lists.
    const auto sending = [](const std::optional<QString>& sender, const QString& senderType = u"user"_s) {
      return chatMessage({.clientMessageId = u" k1 "_s,
                          .senderType = senderType,
                          .senderUserId = sender,
                          .status = u"sending"_s,
                          .createdAt = atSecond(50)});
    };
    // A local copy that does not know its sender may still match by client id; the next row
    // matches because " u2" is trimmed.
    QTest::newRow("no local sender id") << sending(std::nullopt) << QStringList{u"m1/k1"_s};
    QTest::newRow("same sender id") << sending(u" u2"_s) << QStringList{u"m1/k1"_s};
    // The same client id is not enough when the senders differ, and both messages stay.
    QTest::newRow("another sender id") << sending(u"u3"_s) << QStringList{u"m1/k1"_s, u"-/k1"_s};
    QTest::newRow("another sender type") << sending(std::nullopt, u"agent"_s) << QStringList{u"m1/k1"_s, u"-/k1"_s};
    // The placeholder names r7 as its result while the server message is m1, so it keeps its own
    // row.
    QTest::newRow("a completed placeholder with the client id is kept")
        << taskPlaceholder(u"k1"_s, u"r7"_s) << QStringList{u"m1/k1"_s, u"-/k1"_s};
  }

  void localCopyAndServerCopy() {
    QFETCH(DmMessage, local);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(ChatHistoryReconciler::deduplicate({local, server(u"m1"_s, 5, {}, u"k1"_s)})), expected);
  }

  void agentFinalTakesOverItsPlaceholder() {
    // Two placeholders wait for the same R, which arrives last in the list.
    const QList<DmMessage> result =
        ChatHistoryReconciler::deduplicate({server(u"m1"_s, 1), taskPlaceholder(u"agent-task:t1"_s, u"R"_s),
                                            taskPlaceholder(u"agent-task:t2"_s, u"R"_s, 102), agentFinal(u"R"_s)});
    // R takes over one placeholder, the first, and keeps its client id, so the row that stood for
    // the pending answer becomes the answer. The second placeholder is neither merged nor removed.
    QCOMPARE(describe(result), (QStringList{u"m1/m1"_s, u"R/agent-task:t1"_s, u"-/agent-task:t2"_s}));
    QCOMPARE(result[1].content(), u"答案"_s);
    // The model comes from the final answer, the task fields and traces from the placeholder. The
    // live-order mark is gone because the answer has sequence 2.
    QCOMPARE(
        result[1].metadata(),
        jsonObjectOrNone(R"({"agent":{"model":"m","task_id":"t1","task_status":"completed","result_message_id":"R"},
                                  "agent_tool_traces":[{"tool":"search"}]})"));

    // Without a waiting placeholder, or from someone other than the agent, nothing is taken over.
    QCOMPARE(describe(ChatHistoryReconciler::deduplicate({taskPlaceholder(u"p"_s, u"R"_s), server(u"R"_s, 3)})),
             (QStringList{u"R/R"_s, u"-/p"_s}));
  }

  void laterServerCopyTakesOverAKeptPlaceholder() {
    // A stored server copy that still says it waits for its own id is taken over by the agent's copy.
    const DmMessage stored = taskPlaceholder(u"agent-task:t1"_s, u"R"_s).copyWith({.messageId = u"R"_s});
    const QList<DmMessage> result = ChatHistoryReconciler::deduplicate({stored, agentFinal(u"R"_s)});
    // The row keeps the client id agent-task:t1 and does not change to the R that the agent's copy
    // brings.
    QCOMPARE(describe(result), (QStringList{u"R/agent-task:t1"_s}));
    QCOMPARE(
        result[0].metadata(),
        jsonObjectOrNone(R"({"agent":{"model":"m","task_id":"t1","task_status":"completed","result_message_id":"R"},
                                  "agent_tool_traces":[{"tool":"search"}]})"));
  }

  void localMessages() {
    // Neither a server id nor a client id is set, so nothing ties two copies of this message
    // together, however alike they are.
    const DmMessage first = chatMessage({.senderUserId = u"me"_s, .content = u"同样"_s, .status = u"sending"_s});
    const DmMessage older =
        chatMessage({.clientMessageId = u"k1"_s, .content = u"旧"_s, .status = u"failed"_s, .createdAt = atSecond(1)});
    const DmMessage other = chatMessage({.clientMessageId = u"k2"_s, .status = u"failed"_s, .createdAt = atSecond(2)});
    // Shares k1 and the creation time with the older copy, so the place in the list is what makes
    // it the newer one.
    const DmMessage newer = older.copyWith({.content = u"新"_s, .status = u"sending"_s});
    const QList<DmMessage> result = ChatHistoryReconciler::deduplicate({first, older, other, first, newer});
    // Five go in and four come out: the two copies of k1 become one, k2 stays, and both id-less
    // copies are kept.
    QCOMPARE(result.size(), 4);
    QCOMPARE(result.count(first), 2);
    QVERIFY(result.contains(newer));
    QVERIFY(!result.contains(older));
  }

  void resultIsInDisplayOrderWithAnchorsRecomputed() {
    const DmMessage reply = chatMessage({.messageId = u"a1"_s,
                                         .clientMessageId = u"a1"_s,
                                         .senderType = u"agent"_s,
                                         .createdAt = atSecond(10),
                                         .metadata = jsonObjectOrNone(R"({"agent":{"source_message_id":"m2"}})")});
    // The messages are passed out of order on purpose, and the reply has no sequence of its own,
    // just a reference to m2.
    const QList<DmMessage> result = ChatHistoryReconciler::deduplicate({reply, server(u"m3"_s, 3), server(u"m2"_s, 2)});
    // By time the reply, at second 10, would follow m3, at second 3. It takes its place from its
    // source message instead: m2 has sequence 2, so the reply is anchored at 2 and stands before
    // m3.
    QCOMPARE(describe(result), (QStringList{u"m2/m2"_s, u"a1/a1"_s, u"m3/m3"_s}));
    QCOMPARE(result[1].metadata(),
             jsonObjectOrNone(R"({"agent":{"source_message_id":"m2","display_anchor_sequence":2}})"));
  }

  void mergeStripsIncomingAnchors() {
    const DmMessage stored = chatMessage({.messageId = u"a1"_s,
                                          .clientMessageId = u"a1"_s,
                                          .senderType = u"agent"_s,
                                          .metadata = jsonObjectOrNone(R"({"agent":{"display_anchor_sequence":15}})")});
    const DmMessage incoming =
        stored.copyWith({.metadata = jsonObjectOrNone(R"({"agent":{"display_anchor_sequence":99,"task_id":"t"}})")});
    // The incoming anchor 99 is thrown away before the merge. The stored 15 then carries over as
    // for any copy without an anchor, while task_id is taken from the incoming one.
    const QList<DmMessage> merged = ChatHistoryReconciler::merge({stored}, {incoming});
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged[0].metadata(), jsonObjectOrNone(R"({"agent":{"task_id":"t","display_anchor_sequence":15}})"));

    // With no stored copy there is nothing to carry over, so the message ends up without an anchor
    // and does not take 99.
    const QList<DmMessage> fresh = ChatHistoryReconciler::merge({}, {incoming});
    QCOMPARE(fresh[0].metadata(), jsonObjectOrNone(R"({"agent":{"task_id":"t"}})"));
  }

  void equivalentFacts_data() {
    QTest::addColumn<DmMessage>("a");
    QTest::addColumn<DmMessage>("b");
    QTest::addColumn<bool>("equivalent");
    const DmMessage base = server(u"m1"_s, 1, R"({"a":1,"b":{"x":[1,2],"y":"z"}})");
    // Each variant is a copy of base, so the metadata is the one thing that can make the pair
    // differ.
    const auto withMetadata = [&base](QByteArrayView metadata) {
      return base.copyWith({.metadata = jsonObjectOrNone(metadata)});
    };
    QTest::newRow("same") << base << base << true;
    QTest::newRow("key order of maps") << base << withMetadata(R"({"b":{"y":"z","x":[1,2]},"a":1})") << true;
    // Numbers compare by value, nested ones too, so 1 equals 1.0; the text "1" in a later row does
    // not equal the number.
    QTest::newRow("integer and equal real") << base << withMetadata(R"({"a":1.0,"b":{"x":[1,2.0],"y":"z"}})") << true;
    QTest::newRow("list order") << base << withMetadata(R"({"a":1,"b":{"x":[2,1],"y":"z"}})") << false;
    QTest::newRow("number and text") << base << withMetadata(R"({"a":"1","b":{"x":[1,2],"y":"z"}})") << false;
    // A key that holds null is not the same as a missing key.
    QTest::newRow("extra key") << base << withMetadata(R"({"a":1,"b":{"x":[1,2],"y":"z","w":null}})") << false;
    QTest::newRow("no metadata") << base << withMetadata({}) << false;
    QTest::newRow("other sequence") << base << base.copyWith({.conversationSeq = 2}) << false;
    const MessageAttachmentRef attachment{.attachmentId = u"f1"_s, .name = u"a.png"_s, .sizeBytes = 3};
    // The two messages are built separately, so they have to be equal by the content of their
    // attachments.
    QTest::newRow("same attachments") << DmMessage({.messageId = u"m"_s, .attachments = {attachment}})
                                      << DmMessage({.messageId = u"m"_s, .attachments = {attachment}}) << true;
    QTest::newRow("other attachments") << DmMessage({.messageId = u"m"_s, .attachments = {attachment}})
                                       << DmMessage({.messageId = u"m"_s}) << false;
  }

  void equivalentFacts() {
    QFETCH(DmMessage, a);
    QFETCH(DmMessage, b);
    QFETCH(bool, equivalent);
    QCOMPARE(haveEquivalentChatMessageFacts(a, b), equivalent);
    // Run in both directions because a comparison that walks the keys of one side alone would miss
    // the extra key when called the other way round.
    QCOMPARE(haveEquivalentChatMessageFacts(b, a), equivalent);
  }

  void mapsHistoryItems_data() {
    QTest::addColumn<QString>("senderUserId");  // empty for none
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("expectedSender");
    // The rows go down the order in which a sender is looked for: the item's own id, the user map
    // in the metadata, the top-level keys, then a local copy.
    QTest::newRow("own sender id") << u"u1"_s << QByteArray(R"({"user":{"id":"u9"}})") << u"u1"_s;
    QTest::newRow("user map of the metadata, trimmed")
        << QString() << QByteArray(R"({"user":{"id":" u9 "}})") << u"u9"_s;
    // An id of blanks counts as missing, so the search moves on to senderId and trims "  u8 " to
    // u8.
    QTest::newRow("blank user id, padded top-level sender id")
        << QString() << QByteArray(R"({"user":{"id":" "},"senderId":"  u8 "})") << u"u8"_s;
    QTest::newRow("user map without id falls to top-level keys")
        << QString() << QByteArray(R"({"user":{"name":"x"},"user_id":"u7"})") << u"u7"_s;
    QTest::newRow("local copy with the same server id") << QString() << QByteArray() << u"me"_s;
  }

  void mapsHistoryItems() {
    QFETCH(QString, senderUserId);
    QFETCH(QByteArray, metadata);
    QFETCH(QString, expectedSender);
    ChatHistoryMessageItem item{.id = u"m1"_s,
                                .conversationId = u"c1"_s,
                                .clientMessageId = u"k1"_s,
                                .conversationSeq = 4,
                                .senderType = u"user"_s,
                                .avatarUrl = u"a.png"_s,
                                .contentType = u"text"_s,
                                .content = u"你好"_s,
                                .status = u"sent"_s,
                                .createdAt = atSecond(3),
                                .metadata = jsonObjectOrNone(metadata)};
    // An empty column leaves the optional unset, which is a different input from an empty sender
    // id.
    if (!senderUserId.isEmpty()) item.senderUserId = senderUserId;
    // The first entry matches by client id, the second by server id. The last row expects "me", so
    // the server id match wins even though it comes later in the list.
    const QList<DmMessage> current{chatMessage({.clientMessageId = u"k1"_s, .senderUserId = u"other"_s}),
                                   chatMessage({.messageId = u"m1"_s, .senderUserId = u"me"_s})};
    const DmMessage message = mapChatHistoryMessageItem(item, current);
    QCOMPARE(message.senderUserId(), expectedSender);
    QCOMPARE(message.messageId(), u"m1"_s);
    QCOMPARE(message.clientMessageId(), u"k1"_s);
    QCOMPARE(message.conversationSeq(), 4);
    QCOMPARE(message.content(), u"你好"_s);
    QCOMPARE(message.createdAt(), atSecond(3));
  }

  void mappingFallsBackToTheClientIdAndDropsTheTargetMark() {
    const ChatHistoryMessageItem item{.id = u"m1"_s,
                                      .conversationId = u"c1"_s,
                                      .clientMessageId = u"k1"_s,
                                      .senderType = u"user"_s,
                                      .contentType = u"text"_s,
                                      .status = u"sent"_s,
                                      .metadata = jsonObjectOrNone(R"({"local_outgoing_agent_target":{}})")};
    // This one matches by server id, but its blank sender is of no use, so the copy with the same
    // client id has to supply "me".
    const DmMessage blankSender = chatMessage({.messageId = u"m1"_s, .senderUserId = u" "_s});
    const DmMessage sameClient = chatMessage({.clientMessageId = u"k1"_s, .senderUserId = u"me"_s});
    const DmMessage message = mapChatHistoryMessageItem(item, {blankSender, sameClient});
    QCOMPARE(message.senderUserId(), u"me"_s);
    // The target mark was the sole key, and once it is dropped the metadata becomes absent and not
    // an empty object.
    QCOMPARE(message.metadata(), std::nullopt);
    // With no sender in the item, its metadata or a local copy, the sender stays unset; no
    // placeholder id is made up.
    QCOMPARE(mapChatHistoryMessageItem(item, {}).senderUserId(), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(ChatHistoryReconcilerTest)
#include "tst_chat_history_reconciler.moc"
