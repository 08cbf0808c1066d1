/*
 * Checks the pure functions that maintain a chat message's local metadata, with JSON texts as
 * input and expected output. The rows are parsed into optional objects, passed to one function and
 * compared as objects, so key order does not matter. They cover the local live-order and targeting
 * marks, which must survive or vanish at the right moment, the reading of mentions and delivery
 * states, and the two merges used when a created message meets a local one. No state is shared
 * between tests, and no clock, socket or server is involved.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/messages/chat_message_created_field_merger.h"
#include "features/chat/domain/outgoing/chat_outgoing_live_order_metadata.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "shared/utils/models/chat_message_delivery_state.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

std::optional<QString> optionalText(const QString& text) {
  if (text == "<none>"_L1) return std::nullopt;
  return text;
}

// Used only to word a failure; "null" shows that there was no metadata, as opposed to an empty
// object.
QByteArray textOf(const std::optional<JsonObject>& metadata) {
  return metadata ? toJsonText(*metadata) : QByteArray("null");
}

// Compares as JSON objects (key order aside) and shows both texts on failure.
void compareMetadata(const std::optional<JsonObject>& actual, const QByteArray& expected) {
  // The expected text "null" parses to no object, so a row can ask for absent metadata, which is
  // not equal to "{}". The QFAIL below leaves only this helper, so a test with several comparisons
  // goes on after the first failure.
  const std::optional<JsonObject> wanted = jsonObjectOrNone(expected);
  if (actual != wanted)
    QFAIL(qPrintable("got "_L1 + QString::fromUtf8(textOf(actual)) + " want "_L1 + QString::fromUtf8(textOf(wanted))));
}

}  // namespace

// QtTest pairs each slot with the slot of the same name ending in _data and runs it once per row;
// slots without such a partner run once.
class ChatOutgoingMetadataTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void liveOrderMark() {
    const JsonObject metadata{{u"a"_s, 1}};
    const JsonObject marked = attachLocalOutgoingLiveOrder(metadata);
    compareMetadata(marked, R"({"a":1,"local_outgoing_live_order":true})");
    // The mark goes into a copy; the caller's object must keep its single entry.
    QCOMPARE(metadata.size(), 1);
    QVERIFY(hasLocalOutgoingLiveOrder(marked));
    QVERIFY(!hasLocalOutgoingLiveOrder(std::nullopt));
    // Only the JSON boolean true counts as the mark. The string "true" and the number 1 do not.
    QVERIFY(!hasLocalOutgoingLiveOrder(jsonObjectOrNone(R"({"local_outgoing_live_order":"true"})")));
    QVERIFY(!hasLocalOutgoingLiveOrder(jsonObjectOrNone(R"({"local_outgoing_live_order":1})")));
  }

  // The local side alone decides whether the mark may stay, and a positive server sequence ends
  // it. Everything else comes from the incoming metadata.
  void reconcileLiveOrder_data() {
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("incoming");
    QTest::addColumn<qint64>("sequence");  // -100 for none
    QTest::addColumn<QByteArray>("expected");
    const QByteArray marked = R"({"local_outgoing_live_order":true})";
    // Sequence 0 counts as not yet ordered by the server, just like a missing one, so the mark
    // stays.
    QTest::newRow("marked, no incoming, sequence 0") << marked << QByteArray() << qint64(0) << marked;
    QTest::newRow("marked, no incoming, no sequence") << marked << QByteArray() << qint64(-100) << marked;
    // Sequence 12 is a real position, so the mark goes. Nothing else is left, and the result is no
    // metadata rather than an empty object.
    QTest::newRow("marked, sequence 12") << marked << QByteArray() << qint64(12) << QByteArray("null");
    // A mark sent by the server is not believed unless the local message has one too.
    QTest::newRow("server mark without local one") << QByteArray() << marked << qint64(-100) << QByteArray("null");
    QTest::newRow("server mark, local flag not true")
        << QByteArray(R"({"local_outgoing_live_order":"true"})") << marked << qint64(-100) << QByteArray("null");
    // Both sides carry the mark, but sequence 3 removes it and leaves only the incoming "a".
    QTest::newRow("incoming entries kept, mark dropped with a sequence")
        << marked << QByteArray(R"({"a":1,"local_outgoing_live_order":true})") << qint64(3) << QByteArray(R"({"a":1})");
    // A sequence of -1 counts as none, so the local mark is added to the incoming entries.
    QTest::newRow("incoming entries kept, mark kept without a sequence")
        << marked << QByteArray(R"({"a":1})") << qint64(-1)
        << QByteArray(R"({"a":1,"local_outgoing_live_order":true})");
  }

  void reconcileLiveOrder() {
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, incoming);
    QFETCH(qint64, sequence);
    QFETCH(QByteArray, expected);
    const std::optional<qint64> seq = sequence == -100 ? std::nullopt : std::optional<qint64>(sequence);
    compareMetadata(reconcileLocalOutgoingLiveOrder(jsonObjectOrNone(local), jsonObjectOrNone(incoming), seq),
                    expected);
  }

  void attachTargeting() {
    const JsonObject metadata{{u"a"_s, 1}};
    // Even without targets the mark is written, as an empty object, beside the existing entries.
    compareMetadata(attachLocalOutgoingTargeting({}, metadata), R"({"a":1,"local_outgoing_agent_target":{}})");
    const MessageMentionTarget target{u"agent"_s, u"ag1"_s, u"助手"_s, u"@助手"_s};
    const JsonObject marked = attachLocalOutgoingTargeting({target}, metadata);
    compareMetadata(marked, R"({"a":1,"local_outgoing_agent_target":{"mentions":[
        {"target_type":"agent","target_id":"ag1","display_name":"助手","display_text":"@助手"}]}})");
    // Reading back gives the same target, and the absent agent context stays absent. A retry
    // relies on this round trip to send the same mentions again.
    QCOMPARE(readLocalOutgoingTargeting(marked), (ChatOutgoingTargeting{std::nullopt, {target}}));
  }

  // Malformed metadata must never fail the read; the part that does not fit is left out and the
  // rest is kept.
  void readTargeting_data() {
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<int>("mentionCount");
    QTest::addColumn<QString>("contextConversation");  // "<none>" for no agent context
    QTest::newRow("no metadata") << QByteArray() << 0 << u"<none>"_s;
    QTest::newRow("mark not a map") << QByteArray(R"({"local_outgoing_agent_target":[1]})") << 0 << u"<none>"_s;
    // Entries are judged one by one: the numeric id 7 and the bare "x" are skipped, and the
    // complete first mention remains, so the count is 1.
    QTest::newRow("one complete mention, one with a numeric id")
        << QByteArray(R"({"local_outgoing_agent_target":{"mentions":[
               {"target_type":"agent","target_id":"ag1","display_name":"A","display_text":"@A"},
               {"target_type":"agent","target_id":7,"display_name":"B","display_text":"@B"}, "x"]}})")
        << 1 << u"<none>"_s;
    QTest::newRow("mentions not a list")
        << QByteArray(R"({"local_outgoing_agent_target":{"mentions":{"target_type":"agent"}}})") << 0 << u"<none>"_s;
    QTest::newRow("agent context")
        << QByteArray(R"({"local_outgoing_agent_target":{"agent_context":{"kind":"private","conversation_id":"c9"}}})")
        << 0 << u"c9"_s;
    // A conversation id of the wrong type discards the whole agent context, not just that field.
    QTest::newRow("agent context with a numeric conversation id")
        << QByteArray(R"({"local_outgoing_agent_target":{"agent_context":{"kind":"private","conversation_id":9}}})")
        << 0 << u"<none>"_s;
  }

  void readTargeting() {
    QFETCH(QByteArray, metadata);
    QFETCH(int, mentionCount);
    QFETCH(QString, contextConversation);
    const ChatOutgoingTargeting targeting = readLocalOutgoingTargeting(jsonObjectOrNone(metadata));
    QCOMPARE(targeting.mentionTargets.size(), mentionCount);
    // Guarded because first() must not be called on an empty list.
    if (mentionCount > 0) QCOMPARE(targeting.mentionTargets.first().targetId, u"ag1"_s);
    const std::optional<QString> expectedContext = optionalText(contextConversation);
    QCOMPARE(targeting.agentContext.has_value(), expectedContext.has_value());
    if (expectedContext) QCOMPARE(targeting.agentContext->conversationId, *expectedContext);
  }

  // Removing the mark keeps the other entries. When the mark was the only one, the result is no
  // metadata, not "{}".
  void removeTargeting_data() {
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("none") << QByteArray() << QByteArray("null");
    QTest::newRow("without the mark") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})");
    QTest::newRow("only the mark") << QByteArray(R"({"local_outgoing_agent_target":{}})") << QByteArray("null");
    QTest::newRow("mark and more") << QByteArray(R"({"a":1,"local_outgoing_agent_target":{"mentions":[]}})")
                                   << QByteArray(R"({"a":1})");
  }

  void removeTargeting() {
    QFETCH(QByteArray, metadata);
    QFETCH(QByteArray, expected);
    compareMetadata(removeLocalOutgoingTargeting(jsonObjectOrNone(metadata)), expected);
  }

  void messageMentionTargets() {
    QVERIFY(readMessageMentionTargets(std::nullopt).isEmpty());
    // These mentions sit at the top level of the metadata, not inside the local mark. The second
    // entry lacks display_text and is dropped, so only the first is returned.
    const QList<MessageMentionTarget> targets = readMessageMentionTargets(jsonObjectOrNone(R"({"mentions":[
        {"target_type":"user","target_id":"u2","display_name":"小红","display_text":"@小红"},
        {"target_type":"user","target_id":"u3","display_name":"小明"}]})"));
    QCOMPARE(targets, (QList<MessageMentionTarget>{{u"user"_s, u"u2"_s, u"小红"_s, u"@小红"_s}}));
  }

  // Matching ignores case and surrounding spaces. "completed" and an empty status both count as
  // sent, so neither shows up as pending or failed.
  void deliveryState_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<ChatMessageDeliveryState>("expected");
    QTest::newRow("sending") << u"sending"_s << ChatMessageDeliveryState::sending;
    QTest::newRow("failed, padded and capitalised") << u" Failed "_s << ChatMessageDeliveryState::retryableFailure;
    QTest::newRow("not_sent") << u"NOT_SENT"_s << ChatMessageDeliveryState::notSent;
    QTest::newRow("sent") << u"sent"_s << ChatMessageDeliveryState::sent;
    QTest::newRow("completed") << u"completed"_s << ChatMessageDeliveryState::sent;
    QTest::newRow("empty") << QString() << ChatMessageDeliveryState::sent;
  }

  void deliveryState() {
    QFETCH(QString, status);
    QFETCH(ChatMessageDeliveryState, expected);
    QCOMPARE(chatMessageDeliveryStateFromWireValue(status), expected);
  }

  void mergeTextField_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("expected");
    // Spaces matter only for deciding whether the incoming text is blank; a text that wins is
    // stored with its padding.
    QTest::newRow("incoming wins, untrimmed") << u"old"_s << u" new "_s << u" new "_s;
    QTest::newRow("blank incoming keeps existing") << u"old"_s << u"  "_s << u"old"_s;
    QTest::newRow("blank incoming keeps a blank existing") << u""_s << u" "_s << u""_s;
    // With nothing to fall back on, the blank incoming text is returned as it is. An existing text
    // wins over a blank one even when it is empty itself, as in the row above.
    QTest::newRow("blank incoming without existing") << u"<none>"_s << u" "_s << u" "_s;
  }

  void mergeTextField() {
    QFETCH(QString, existing);
    QFETCH(QString, incoming);
    QFETCH(QString, expected);
    QCOMPARE(mergeMessageCreatedTextField(optionalText(existing), incoming), expected);
  }

  // With noPlaceholder true, incoming entries are laid over the existing ones. With false, the
  // local message was a placeholder and the stricter durable merge applies.
  void mergeCreatedMetadata_data() {
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QString>("resultId");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("incoming");
    QTest::addColumn<bool>("noPlaceholder");
    QTest::addColumn<QByteArray>("expected");
    const QString none = u"<none>"_s;
    QTest::newRow("both none") << u"t1"_s << none << QByteArray() << QByteArray() << true << QByteArray("null");
    // The blank rule also holds inside "agent": the task id " " does not overwrite "t1", and the
    // empty trace list does not erase the local one.
    QTest::newRow("blank incoming values keep the local agent facts and traces")
        << none << none << QByteArray(R"({"agent":{"task_id":"t1"},"agent_tool_traces":[{"id":"x"}]})")
        << QByteArray(R"({"agent":{"task_id":" "},"agent_tool_traces":[]})") << true
        << QByteArray(R"({"agent":{"task_id":"t1"},"agent_tool_traces":[{"id":"x"}]})");
    // Blank strings, empty lists, empty maps and null count as saying nothing, so "b", "l" and "m"
    // keep their values and "z" is not added. The number 0 and false are real values and replace 1
    // and true.
    QTest::newRow("meaningful values replace, empty ones do not")
        << none << none << QByteArray(R"({"a":"x","b":"keep","n":1,"f":true,"l":[1],"m":{"k":1}})")
        << QByteArray(R"({"a":"y","b":"  ","n":0,"f":false,"l":[],"m":{},"z":null,"w":"new"})") << true
        << QByteArray(R"({"a":"y","b":"keep","n":0,"f":false,"l":[1],"m":{"k":1},"w":"new"})");
    // A result id implies that the task is finished, so the agent entry is created with the status
    // "completed" even though neither side had one.
    QTest::newRow("result id completes the task without any agent entry")
        << none << u"r9"_s << QByteArray(R"({"a":1})") << QByteArray() << true
        << QByteArray(R"({"a":1,"agent":{"task_status":"completed","result_message_id":"r9"}})");
    // The task id is trimmed to "t2", the blank result id is ignored and so sets no status, and
    // the local agent entry "x", not being a map, is replaced by a new object.
    QTest::newRow("trimmed task id over a non-map agent entry")
        << u" t2 "_s << u" "_s << QByteArray(R"({"agent":"x"})") << QByteArray(R"({})") << true
        << QByteArray(R"({"agent":{"task_id":"t2"}})");
    QTest::newRow("incoming agent fields merge into the local ones")
        << none << none << QByteArray(R"({"agent":{"task_id":"t1","step":"a"}})")
        << QByteArray(R"({"agent":{"step":"b","model":"m"}})") << true
        << QByteArray(R"({"agent":{"task_id":"t1","step":"b","model":"m"}})");
    // Unlike the ordinary merge, this one drops the live-order mark and the local "tool" field.
    // From the placeholder only the task id and the traces are carried over.
    QTest::newRow("a matched placeholder takes the durable final merge")
        << none << u"r1"_s
        << QByteArray(
               R"({"local_outgoing_live_order":true,"agent":{"task_id":"t1","tool":"x"},"agent_tool_traces":[1]})")
        << QByteArray(R"({"agent":{"step":"done"}})") << false
        << QByteArray(R"({"agent":{"step":"done","task_id":"t1","task_status":"completed","result_message_id":"r1"},
                         "agent_tool_traces":[1]})");
  }

  void mergeCreatedMetadata() {
    QFETCH(QString, taskId);
    QFETCH(QString, resultId);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, incoming);
    QFETCH(bool, noPlaceholder);
    QFETCH(QByteArray, expected);
    // The existing metadata comes before the incoming here, while mergeAgentDurableFinalMetadata
    // takes the incoming first and the result id before the task id. The paired arguments share a
    // type, so a swap would still compile.
    compareMetadata(mergeMessageCreatedMetadata(optionalText(taskId), optionalText(resultId),
                                                jsonObjectOrNone(existing), jsonObjectOrNone(incoming), noPlaceholder),
                    expected);
  }

  // The incoming metadata is the base, and the placeholder only fills gaps in the ids and the
  // traces.
  void mergeDurableFinal_data() {
    QTest::addColumn<QByteArray>("incoming");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("resultId");
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QByteArray>("expected");
    const QString none = u"<none>"_s;
    QTest::newRow("drops every other local entry, the marks included")
        << QByteArray()
        << QByteArray(R"({"local_outgoing_display_anchor_sequence":3,"local_outgoing_live_order":true,"x":1})") << none
        << none << QByteArray("null");
    // The argument " t9 " is trimmed and beats both the incoming "t1" and the local "t0". There is
    // no result id, so no status is added.
    QTest::newRow("task id argument first")
        << QByteArray(R"({"agent":{"task_id":"t1"}})") << QByteArray(R"({"agent":{"task_id":"t0"}})") << none
        << u" t9 "_s << QByteArray(R"({"agent":{"task_id":"t9"}})");
    // Both incoming ids are blank, so the trimmed "t0" and "r0" come from the placeholder. A
    // result id found this way also sets the status to "completed".
    QTest::newRow("blank incoming ids fall back to the placeholder's")
        << QByteArray(R"({"agent":{"task_id":" ","result_message_id":""}})")
        << QByteArray(R"({"agent":{"task_id":" t0 ","result_message_id":"r0"}})") << none << none
        << QByteArray(R"({"agent":{"task_id":"t0","result_message_id":"r0","task_status":"completed"}})");
    QTest::newRow("non-empty incoming traces win")
        << QByteArray(R"({"agent_tool_traces":[2]})") << QByteArray(R"({"agent_tool_traces":[1]})") << none << none
        << QByteArray(R"({"agent_tool_traces":[2]})");
    // The empty incoming list does not replace the local traces, while the result id argument "r1"
    // creates the agent entry on its own.
    QTest::newRow("empty incoming traces keep the local ones")
        << QByteArray(R"({"agent_tool_traces":[]})") << QByteArray(R"({"agent_tool_traces":[1]})") << u"r1"_s << none
        << QByteArray(R"({"agent_tool_traces":[1],"agent":{"task_status":"completed","result_message_id":"r1"}})");
  }

  void mergeDurableFinal() {
    QFETCH(QByteArray, incoming);
    QFETCH(QByteArray, existing);
    QFETCH(QString, resultId);
    QFETCH(QString, taskId);
    QFETCH(QByteArray, expected);
    compareMetadata(mergeAgentDurableFinalMetadata(jsonObjectOrNone(incoming), jsonObjectOrNone(existing),
                                                   optionalText(resultId), optionalText(taskId)),
                    expected);
  }
};

// The metadata tests need no GUI either. The .moc include has to follow the class, since the
// generated code refers to its full definition.
QTEST_GUILESS_MAIN(ChatOutgoingMetadataTest)
#include "tst_chat_outgoing_metadata.moc"
