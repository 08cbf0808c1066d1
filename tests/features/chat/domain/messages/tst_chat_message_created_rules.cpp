/*
 * Checks how one "message.created" fact is merged into a chat snapshot. The tests build a
 * snapshot, hand it to applyMessageCreatedFact with a fact, the current user's id and the time of
 * writing, and read the outcome: its flags, the merged message and the new snapshot. Depending on
 * ids and sender, the fact confirms the user's own local message, takes over an agent's task
 * placeholder, updates the message with the same server id, is ignored, or goes in as a message of
 * its own. The last two tests cover small helpers that work without a merge.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/messages/chat_message_created_rules.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/model/friend_dm_snapshot.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = u"me"_s;

// A "message.created" fact in c1 from the current user, with the blanks filled in.
MessageCreatedEventData fact(MessageCreatedEventData data) {
  if (data.conversationId.isEmpty()) data.conversationId = u"c1"_s;
  if (data.senderType.isEmpty()) data.senderType = u"user"_s;
  if (data.contentType.isEmpty()) data.contentType = u"text"_s;
  if (data.status.isEmpty()) data.status = u"sent"_s;
  // A fact without a client id takes its message id, so it cannot match the local message k1 by
  // accident; tests that want that match set the client id themselves.
  if (data.clientMessageId.isEmpty()) data.clientMessageId = data.messageId;
  return data;
}

// The sequence doubles as the creation second, so order by sequence and order by time agree, and
// the id doubles as client id and content.
DmMessage serverMessage(const QString& id, qint64 seq, const QString& sender = u"you"_s) {
  return chatMessage({.messageId = id,
                      .clientMessageId = id,
                      .conversationSeq = seq,
                      .senderUserId = sender,
                      .content = id,
                      .createdAt = atSecond(seq)});
}

FriendDmSnapshot snapshotOf(const QList<DmMessage>& messages, const QString& type = u"dm"_s) {
  return FriendDmSnapshot({.conversations = {DmConversationSummary({.conversationId = u"c1"_s, .type = type})},
                           .messagesByConversation = {{u"c1"_s, messages}}});
}

// The current user's text as the store builds it for sendText, in a conversation holding seq 1 to 3.
struct SentText {
  explicit SentText(const QString& type = u"dm"_s, const QList<MessageMentionTarget>& mentions = {}) {
    // The snapshot has to exist first: the outgoing message is prepared from it and then appended
    // to it.
    const FriendDmSnapshot before =
        snapshotOf({serverMessage(u"s1"_s, 1), serverMessage(u"s2"_s, 2), serverMessage(u"s3"_s, 3)}, type);
    local = buildLocalOutgoingMessage(u"c1"_s, u" hello "_s, {}, prepareOutgoingMessage(before, u"c1"_s, mentions), kMe,
                                      u"k1"_s, atSecond(10));
    // An extra metadata entry that has nothing to do with local sending, so the tests can see that
    // confirming a message strips the local marks without losing the rest. Reading value() relies
    // on the builder having attached metadata.
    local = local.copyWith({.metadata = [&] {
      JsonObject metadata = local.metadata().value();
      metadata.insert(u"keep"_s, 1);
      return metadata;
    }()});
    // Name and avatar are set here and missing from the facts, so finding them on a confirmed
    // message proves they were carried over from the local one.
    local = DmMessage([&] {
      DmMessage::Fields fields = local.fields();
      fields.displayName = u"我"_s;
      fields.avatarUrl = u"a.png"_s;
      return fields;
    }());
    snapshot = snapshotOf(before.messagesByConversation().value(u"c1"_s) + QList{local}, type);
  }

  FriendDmSnapshot snapshot;
  DmMessage local;
};

// The message shown while an agent task is unfinished: no server id, and a client id made from the
// task id, such as agent-task:t1. The agent object is pasted together as JSON text, so agentExtra
// must be bare members without braces or a leading comma. With "task_status":"completed" it
// becomes {"task_id":"t1","task_status":"completed"}. Text that does not parse leaves value() with
// nothing to return.
DmMessage placeholder(const QString& taskId, const QByteArray& agentExtra = {}, qint64 second = 20) {
  QByteArray agent = R"({"task_id":")" + taskId.toUtf8() + R"(")";
  if (!agentExtra.isEmpty()) agent += "," + agentExtra;
  agent += "}";
  return chatMessage({.clientMessageId = u"agent-task:"_s + taskId,
                      .senderType = u"agent"_s,
                      .content = u"思考中"_s,
                      .status = u"sending"_s,
                      .createdAt = atSecond(second),
                      .metadata = JsonObject{{u"agent"_s, jsonObjectOrNone(agent).value()}}});
}

// The client id is left out and so equals the message id. The link to a task then has to come from
// the metadata, from taskId or from a result id already stored in the placeholder.
MessageCreatedEventData agentFact(const QString& id, const QByteArray& metadata = {}) {
  return fact({.messageId = id,
               .senderType = u"agent"_s,
               .content = u"答案"_s,
               .createdAt = atSecond(30),
               .metadata = jsonObjectOrNone(metadata)});
}

// Counts instead of searching, because the difference between a merged message and a second one
// with the same client id is 1 against 2.
int countClientId(const QList<DmMessage>& messages, const QString& clientId) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                        [&](const DmMessage& m) { return m.clientMessageId() == clientId; }));
}

}  // namespace

class ChatMessageCreatedRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void acknowledgementReplacesTheLocalMessage() {
    const SentText sent(u"agent"_s);
    QVERIFY(sent.local.metadata()->contains(chat_metadata_keys::kLocalOutgoingAgentTarget));
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(sent.snapshot,
                                                                      fact({.messageId = u"s4"_s,
                                                                            .clientMessageId = u"k1"_s,
                                                                            .conversationSeq = 4,
                                                                            .senderUserId = kMe,
                                                                            .content = u"hello"_s,
                                                                            .createdAt = atSecond(11)}),
                                                                      kMe, atSecond(12));
    QVERIFY(outcome.acknowledgement);
    QVERIFY(outcome.acknowledgesLocalPlaceholder);
    QCOMPARE(outcome.existing, sent.local);
    QVERIFY(outcome.upserted && !outcome.equivalent && !outcome.sameServerId);
    // The snapshot is stamped with the time passed in, 12, and not with the fact's creation time,
    // 11.
    QCOMPARE(outcome.snapshot.updatedAt(), atSecond(12));
    const QList<DmMessage>& messages = outcome.conversationMessages;
    QCOMPARE(messages.size(), 4);
    QCOMPARE(countClientId(messages, u"k1"_s), 1);
    const DmMessage& acked = messages.last();
    QCOMPARE(acked, outcome.message);
    QCOMPARE(acked.messageId(), u"s4"_s);
    QCOMPARE(acked.conversationSeq(), 4);
    QCOMPARE(acked.status(), u"sent"_s);
    QCOMPARE(acked.displayName(), u"我"_s);
    QCOMPARE(acked.avatarUrl(), u"a.png"_s);
    QCOMPARE(acked.createdAt(), atSecond(11));
    // The local marks are gone; other metadata stays.
    QCOMPARE(acked.metadata(), jsonObjectOrNone(R"({"keep":1})"));
    QVERIFY(!outcome.terminalTaskId);
  }

  void repeatedAcknowledgementIsEquivalent() {
    const SentText sent;
    const MessageCreatedEventData ack = fact({.messageId = u"s4"_s,
                                              .clientMessageId = u"k1"_s,
                                              .conversationSeq = 4,
                                              .senderUserId = kMe,
                                              .content = u"hello"_s,
                                              .createdAt = atSecond(11)});
    const ChatMessageCreatedOutcome first = applyMessageCreatedFact(sent.snapshot, ack, kMe, atSecond(12));
    const ChatMessageCreatedOutcome second = applyMessageCreatedFact(first.snapshot, ack, kMe, atSecond(13));
    QVERIFY(second.acknowledgement);
    // Still an acknowledgement by sender and client id, but the local message it once confirmed
    // has become s4, so no placeholder is left to confirm.
    QVERIFY(!second.acknowledgesLocalPlaceholder);
    QVERIFY(second.sameServerId);
    QVERIFY(second.equivalent);
    QVERIFY(!second.upserted);
    QCOMPARE(second.snapshot, first.snapshot);
    // Second 13 was passed in, but nothing was written, so the old stamp stays.
    QCOMPARE(second.snapshot.updatedAt(), atSecond(12));

    // The same server id with a new fact is written again.
    MessageCreatedEventData edited = ack;
    edited.content = u"hello!"_s;
    const ChatMessageCreatedOutcome third = applyMessageCreatedFact(first.snapshot, edited, kMe, atSecond(13));
    QVERIFY(third.sameServerId && !third.equivalent && third.upserted);
    QCOMPARE(third.conversationMessages.size(), 4);
    QCOMPARE(third.conversationMessages.last().content(), u"hello!"_s);
  }

  void senderlessFact_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("acknowledges");
    QTest::newRow("dm") << u"dm"_s << true;
    // Agent is capitalised to show that the type is compared without regard to case.
    QTest::newRow("agent") << u"Agent"_s << true;
    // A group has more than one possible sender, so a fact that does not name one is not taken for
    // the user's own.
    QTest::newRow("group") << u"group"_s << false;
  }

  void senderlessFact() {
    QFETCH(QString, type);
    QFETCH(bool, acknowledges);
    const SentText sent(type);
    // The sender is two spaces, which counts as missing.
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(sent.snapshot,
                                                                      fact({.messageId = u"s4"_s,
                                                                            .clientMessageId = u"k1"_s,
                                                                            .senderUserId = u"  "_s,
                                                                            .content = u"hello"_s,
                                                                            .createdAt = atSecond(11)}),
                                                                      kMe, atSecond(12));
    QCOMPARE(outcome.acknowledgement, acknowledges);
    // Confirmed, the fact replaces the local message and 4 remain; otherwise it is added beside it
    // and makes 5, with k1 then appearing twice.
    QCOMPARE(outcome.conversationMessages.size(), acknowledges ? 4 : 5);
    QCOMPARE(countClientId(outcome.conversationMessages, u"k1"_s), acknowledges ? 1 : 2);
  }

  // Someone else's message never takes over the current user's placeholder, whatever its client id.
  void otherUsersFactIsItsOwnMessage() {
    const SentText sent;
    // The client id is the local message's own, so the sender is the only thing that keeps the two
    // apart.
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(sent.snapshot,
                                                                      fact({.messageId = u"s9"_s,
                                                                            .clientMessageId = u"k1"_s,
                                                                            .senderUserId = u"you"_s,
                                                                            .content = u"hi"_s,
                                                                            .createdAt = atSecond(11)}),
                                                                      kMe, atSecond(12));
    QVERIFY(!outcome.acknowledgement && outcome.upserted);
    QCOMPARE(countClientId(outcome.conversationMessages, u"k1"_s), 2);
    QVERIFY(!outcome.existing);

    // It replaces the message with its server id.
    const ChatMessageCreatedOutcome update = applyMessageCreatedFact(
        sent.snapshot,
        fact({.messageId = u"s2"_s, .senderUserId = u"you"_s, .content = u"edited"_s, .createdAt = atSecond(2)}), kMe,
        atSecond(12));
    // s2 is updated in place: it keeps index 1, since a fact without a sequence leaves the stored
    // sequence 2 alone.
    QCOMPARE(update.conversationMessages.size(), 4);
    QCOMPARE(update.conversationMessages[1].content(), u"edited"_s);
  }

  void agentFactReplacesItsTaskPlaceholder() {
    const FriendDmSnapshot snapshot = snapshotOf({serverMessage(u"s1"_s, 1), placeholder(u"t1"_s)}, u"agent"_s);
    // The padded task id is trimmed to t1 and leads to the placeholder agent-task:t1, although the
    // fact's own client id is r1.
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(
        snapshot, agentFact(u"r1"_s, R"({"agent":{"task_id":" t1 ","display_name":"助手"}})"), kMe, atSecond(31));
    QCOMPARE(outcome.conversationMessages.size(), 2);
    const DmMessage& reply = outcome.message;
    // The reply keeps the placeholder's client id and takes the server id from the fact, so a view
    // keyed by client id sees one message change instead of one vanishing and another appearing.
    QCOMPARE(reply.clientMessageId(), u"agent-task:t1"_s);
    QCOMPARE(reply.messageId(), u"r1"_s);
    QCOMPARE(reply.content(), u"答案"_s);
    QCOMPARE(reply.displayName(), u"助手"_s);
    QCOMPARE(outcome.terminalTaskId, u"t1"_s);
    QVERIFY(outcome.agentPlaceholder);
    QVERIFY(!outcome.acknowledgement);
  }

  void agentFactWithoutTaskIdFindsThePlaceholderByResultId() {
    // The fact carries no task id at all. The placeholder has already recorded r1 as its result,
    // and that id alone joins the two.
    const FriendDmSnapshot snapshot =
        snapshotOf({placeholder(u"t1"_s, R"("task_status":"completed","result_message_id":"r1")")}, u"agent"_s);
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshot, agentFact(u"r1"_s), kMe, atSecond(31));
    QCOMPARE(outcome.conversationMessages.size(), 1);
    QCOMPARE(outcome.message.clientMessageId(), u"agent-task:t1"_s);
    QCOMPARE(outcome.terminalTaskId, u"t1"_s);
  }

  void completedPlaceholderWaitsForItsOwnResult() {
    // This placeholder expects R, but S arrives for the same task. The announced result id
    // outranks the task id, so S becomes a separate message and the task is not reported as
    // finished, which leaves the placeholder free for R.
    const FriendDmSnapshot snapshot =
        snapshotOf({placeholder(u"t1"_s, R"("task_status":"completed","result_message_id":"R")")}, u"agent"_s);
    const ChatMessageCreatedOutcome outcome =
        applyMessageCreatedFact(snapshot, agentFact(u"S"_s, R"({"agent":{"task_id":"t1"}})"), kMe, atSecond(31));
    QCOMPARE(outcome.conversationMessages.size(), 2);
    QCOMPARE(outcome.message.clientMessageId(), u"S"_s);
    QVERIFY(!outcome.agentPlaceholder);
    QVERIFY(!outcome.terminalTaskId);
  }

  void cancelledTaskIgnoresItsFacts() {
    const FriendDmSnapshot snapshot =
        snapshotOf({placeholder(u"t1"_s, R"("task_status":"cancelled","cancel_status":"cancelled")")}, u"agent"_s);
    MessageCreatedEventData data = agentFact(u"r1"_s);
    // The task id comes in the fact's own field this time, without metadata; it still leads to the
    // cancelled placeholder, and the snapshot comes back unchanged.
    data.taskId = u"t1"_s;
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshot, data, kMe, atSecond(31));
    QVERIFY(outcome.ignored);
    QVERIFY(!outcome.upserted);
    QCOMPARE(outcome.snapshot, snapshot);
  }

  // A missing or 0 sequence leaves a stored 5 in place, while a 7 replaces it. Between missing and
  // 0, the 0 is kept, whichever side brings it.
  void sequenceMerge_data() {
    QTest::addColumn<qint64>("existing");  // -1 for none
    QTest::addColumn<qint64>("incoming");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("0 keeps a positive sequence") << qint64(5) << qint64(0) << qint64(5);
    QTest::newRow("7 overrides 5") << qint64(5) << qint64(7) << qint64(7);
    QTest::newRow("none keeps the existing") << qint64(5) << qint64(-1) << qint64(5);
    QTest::newRow("0 over none") << qint64(-1) << qint64(0) << qint64(0);
    QTest::newRow("0 over 0") << qint64(0) << qint64(-1) << qint64(0);
  }

  void sequenceMerge() {
    QFETCH(qint64, existing);
    QFETCH(qint64, incoming);
    QFETCH(qint64, expected);
    // Test rows hold plain numbers, so a negative one is turned into a missing sequence, for the
    // inputs and the expected value alike.
    const auto seq = [](qint64 v) { return v < 0 ? std::nullopt : std::optional<qint64>(v); };
    const DmMessage stored = chatMessage({.messageId = u"s1"_s,
                                          .clientMessageId = u"s1"_s,
                                          .conversationSeq = seq(existing),
                                          .senderUserId = u"you"_s,
                                          .content = u"x"_s,
                                          .createdAt = atSecond(1)});
    const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshotOf({stored}),
                                                                      fact({.messageId = u"s1"_s,
                                                                            .conversationSeq = seq(incoming),
                                                                            .senderUserId = u"you"_s,
                                                                            .content = u"x"_s,
                                                                            .createdAt = atSecond(1)}),
                                                                      kMe, atSecond(2));
    QCOMPARE(outcome.message.conversationSeq(), seq(expected));
  }

  void blankFieldsKeepTheLocalOnes() {
    const MessageAttachmentRef local{.attachmentId = u"a1"_s, .name = u"a.png"_s, .kind = u"image"_s};
    const MessageAttachmentRef server{.attachmentId = u"a2"_s, .name = u"b.pdf"_s, .kind = u"file"_s};
    const DmMessage stored = chatMessage({.messageId = u"s1"_s,
                                          .clientMessageId = u"s1"_s,
                                          .senderUserId = u"you"_s,
                                          .content = u"caption"_s,
                                          .createdAt = atSecond(1),
                                          .attachments = {local}});
    const FriendDmSnapshot snapshot = snapshotOf({stored});
    // Content of one space counts as blank and the fact brings no attachments, so the stored
    // caption and image both stay.
    const ChatMessageCreatedOutcome kept = applyMessageCreatedFact(
        snapshot, fact({.messageId = u"s1"_s, .senderUserId = u"you"_s, .content = u" "_s, .createdAt = atSecond(1)}),
        kMe, atSecond(2));
    QCOMPARE(kept.message.content(), u"caption"_s);
    QCOMPARE(kept.message.attachments(), QList{local});
    const ChatMessageCreatedOutcome replaced = applyMessageCreatedFact(snapshot,
                                                                       fact({.messageId = u"s1"_s,
                                                                             .senderUserId = u"you"_s,
                                                                             .content = u"new"_s,
                                                                             .createdAt = atSecond(1),
                                                                             .attachments = {server}}),
                                                                       kMe, atSecond(2));
    QCOMPARE(replaced.message.content(), u"new"_s);
    // The server's list replaces the stored one whole; the two are not joined.
    QCOMPARE(replaced.message.attachments(), QList{server});
  }

  void senderIdFallsBackToMetadata() {
    // The sender is looked for in the metadata when the fact has none. user.id is blank here and
    // is passed over, then senderId is trimmed to you.
    const ChatMessageCreatedOutcome outcome =
        applyMessageCreatedFact(snapshotOf({}, u"group"_s),
                                fact({.messageId = u"s1"_s,
                                      .content = u"x"_s,
                                      .createdAt = atSecond(1),
                                      .metadata = jsonObjectOrNone(R"({"user":{"id":" "},"senderId":"  you  "})")}),
                                kMe, atSecond(2));
    QCOMPARE(outcome.message.senderUserId(), u"you"_s);
    QVERIFY(!outcome.acknowledgement);  // a fact without sender id acknowledges nothing in a group
  }

  void organisingNotices_data() {
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("dropped");
    // Case and padding are ignored in sender type, content type, status and content.
    QTest::newRow("notice") << u" Agent"_s << u"TEXT "_s << u"Sending"_s << u" 正在整理中 "_s << true;
    // Each of the next three rows breaks one condition: the status, the sender type, then the
    // exact text. An ellipsis after the text is enough to keep the message.
    QTest::newRow("sent notice") << u"agent"_s << u"text"_s << u"sent"_s << u"正在整理中"_s << false;
    QTest::newRow("user notice") << u"user"_s << u"text"_s << u"sending"_s << u"正在整理中"_s << false;
    QTest::newRow("longer text") << u"agent"_s << u"text"_s << u"sending"_s << u"正在整理中…"_s << false;
  }

  void organisingNotices() {
    QFETCH(QString, senderType);
    QFETCH(QString, contentType);
    QFETCH(QString, status);
    QFETCH(QString, content);
    QFETCH(bool, dropped);
    QCOMPARE(isDroppedAgentOrganizingMessage(
                 {.senderType = senderType, .contentType = contentType, .content = content, .status = status}),
             dropped);
  }

  void snapshotSequences() {
    // The message k has no sequence and sits between 2 and 5. It must show up as an empty entry at
    // its own position, not be skipped, so that the result lines up with the message list one to
    // one.
    const FriendDmSnapshot snapshot({.messagesByConversation = {
                                         {u"c1"_s,
                                          {serverMessage(u"a"_s, 1), serverMessage(u"b"_s, 2),
                                           chatMessage({.clientMessageId = u"k"_s}), serverMessage(u"c"_s, 5)}},
                                     }});
    const auto sequences = chatSnapshotMessageSequences(snapshot);
    QCOMPARE(sequences.value(u"c1"_s), (QList<std::optional<qint64>>{1, 2, std::nullopt, 5}));
  }
};

QTEST_GUILESS_MAIN(ChatMessageCreatedRulesTest)
#include "tst_chat_message_created_rules.moc"
