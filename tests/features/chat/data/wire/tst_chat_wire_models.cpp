/*
 * Checks the chat models that are read from server JSON and the snapshot that is stored as JSON
 * text, along with ordering and copying. Server list items are mostly read leniently, with
 * fallbacks and dropped entries, while a stored snapshot fails as a whole on a broken required
 * value. The snapshot tests share sampleSnapshot(): they write it, edit the JSON or its text at
 * one place, and read it back through the object reader and both text readers, which must agree.
 * Several of them depend on the sample's positions and on its last written key.
 */
#include <QtTest>
#include <functional>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/chat/data/wire/chat_conversation_open_target.h"
#include "features/chat/data/wire/chat_history_messages_envelope.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/chat_conversation_list_item.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "manual_clock.h"

using namespace tovan;

namespace {

JsonObject object(const QByteArray& text) { return parseJsonText(text).toObject(); }

// The error text a reader throws, "TypeError" for a type error, or "" when it reads.
QString failureOf(const std::function<void()>& read) {
  // Turns an exception into a string so that a table column can hold the expected outcome, with an
  // empty string for success. The callable usually assigns to a variable outside it, which keeps
  // its earlier value when the read throws. Other exception types pass through to Qt Test.
  try {
    read();
  } catch (const FormatException& error) {
    return error.message();
  } catch (const TypeError&) {
    return QStringLiteral("TypeError");
  }
  return QString();
}

// Takes fractions down to microseconds, and throws if the text is not a valid time.
Instant at(const char* text) { return Instant::parse(QString::fromLatin1(text)); }

// Sets the fields that the ordering tests vary and leaves the rest at their defaults. The id
// doubles as the title. Designated initialisers must follow the order in which the fields are
// declared.
DmConversationSummary summary(const QString& id, bool pinned, std::optional<Instant> pinnedAt, Instant updatedAt) {
  return DmConversationSummary({.conversationId = id,
                                .title = id,
                                .avatarUrl = QString(),
                                .lastMessagePreview = QString(),
                                .updatedAt = updatedAt,
                                .isPinned = pinned,
                                .pinnedAt = pinnedAt});
}

// The message id is derived from the client id, so "m1" gives "srv-m1". The content mixes
// non-ASCII text with quotes to exercise UTF-8 and escaping, and the metadata holds an empty list
// and a real number that must survive a round trip.
DmMessage message(const QString& conversationId, const QString& clientId, Instant createdAt) {
  return DmMessage({.conversationId = conversationId,
                    .messageId = QStringLiteral("srv-") + clientId,
                    .clientMessageId = clientId,
                    .conversationSeq = 4,
                    .senderType = QStringLiteral("user"),
                    .senderUserId = QStringLiteral("u1"),
                    .displayName = QStringLiteral("小明"),
                    .content = QStringLiteral("你好 \"world\""),
                    .contentType = QStringLiteral("text"),
                    .status = QStringLiteral("sent"),
                    .createdAt = createdAt,
                    .metadata = object(R"({"mentions":[],"type":"x","n":1.5})"),
                    .attachments = {MessageAttachmentRef{.attachmentId = QStringLiteral("a1"),
                                                         .name = QStringLiteral("p.png"),
                                                         .mimeType = QStringLiteral("image/png"),
                                                         .kind = QStringLiteral("image"),
                                                         .sizeBytes = 2048,
                                                         .accessEndpoint = QStringLiteral("/files/a1")}}});
}

// Builds a new but equal snapshot on each call. Tests rely on its layout: "c1" at index 0 is a
// plain conversation with one message, "c2" at index 1 is a group with many fields set and an
// empty message list.
FriendDmSnapshot sampleSnapshot() {
  // An agent is identified by its connection id and has no user id, so the group has one member of
  // each kind.
  ChatConversationMember agent{.memberType = QStringLiteral("agent"),
                               .agentConnectionId = QStringLiteral("ag1"),
                               .displayName = QStringLiteral("助手")};
  // Uses values unlike the defaults, such as unavailable, pinned and mentioned, so that a field
  // lost in writing or reading makes the snapshots differ.
  DmConversationSummary group({.conversationId = QStringLiteral("c2"),
                               .type = QStringLiteral("group"),
                               .isOwner = true,
                               .isAvailable = false,
                               .unavailableReason = QStringLiteral("GROUP_DISBANDED"),
                               .members = {agent, ChatConversationMember{.userId = QStringLiteral("u1")}},
                               .groupAvatarUrls = {QStringLiteral("https://x/a.png")},
                               .title = QStringLiteral("群"),
                               .avatarUrl = QString(),
                               .lastMessagePreview = QStringLiteral("hi"),
                               .updatedAt = at("2026-01-05T08:30:00.000123Z"),
                               .unreadCount = 3,
                               .isPinned = true,
                               .pinnedAt = at("2026-01-06T00:00:00Z"),
                               .isMentionedMe = true});
  // The retention reason is set without a retained time, so one of the pair is written as null.
  // The reason is the last key written, and the tests that cut or extend the end of the text
  // search for it.
  return FriendDmSnapshot({
      .conversations = {summary(QStringLiteral("c1"), false, std::nullopt, at("2026-01-05T08:00:00Z")), group},
      .messagesByConversation = {{QStringLiteral("c1"),
                                  {message(QStringLiteral("c1"), QStringLiteral("m1"),
                                           at("2026-01-05T08:00:00.000001Z"))}},
                                 {QStringLiteral("c2"), {}}},
      .updatedAt = at("2026-01-05T08:30:00.999999Z"),
      .retentionReason = QStringLiteral("logout"),
  });
}

}  // namespace

class ChatWireModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The failure column holds what failureOf returns: an error text, "TypeError", or an empty
  // string for a row that reads.
  void listItemFailures_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failure");
    QTest::newRow("blank id") << QByteArray(R"({"id":"   "})") << QStringLiteral("Invalid conversation payload");
    QTest::newRow("no id") << QByteArray(R"({"title":"t"})") << QStringLiteral("Invalid conversation payload");
    QTest::newRow("number id") << QByteArray(R"({"id":7})") << QStringLiteral("Invalid conversation payload");
    const QString mention = QStringLiteral("Invalid unread_mention_count");
    // This counter is strict once its key is present: null, -1, the text "3" and the real 3.0 all
    // fail, and 0 is the lowest value accepted. Leaving the key out is fine and reads as 0.
    QTest::newRow("mentions null") << QByteArray(R"({"id":"c","unread_mention_count":null})") << mention;
    QTest::newRow("mentions -1") << QByteArray(R"({"id":"c","unread_mention_count":-1})") << mention;
    QTest::newRow("mentions text 3") << QByteArray(R"({"id":"c","unread_mention_count":"3"})") << mention;
    QTest::newRow("mentions 3.0") << QByteArray(R"({"id":"c","unread_mention_count":3.0})") << mention;
    // Null members count as none, but an object in their place is a type error. A plain unread
    // count given as text is also a type error and not a format error.
    QTest::newRow("members not a list") << QByteArray(R"({"id":"c","members":{}})") << QStringLiteral("TypeError");
    QTest::newRow("unread count text") << QByteArray(R"({"id":"c","unread_count":"3"})") << QStringLiteral("TypeError");
    QTest::newRow("mentions 0") << QByteArray(R"({"id":"c","unread_mention_count":0})") << QString();
    QTest::newRow("members null") << QByteArray(R"({"id":"c","members":null})") << QString();
  }

  void listItemFailures() {
    QFETCH(QByteArray, json);
    QFETCH(QString, failure);
    QCOMPARE(failureOf([&] { ChatConversationListItem::fromJson(object(json)); }), failure);
  }

  void listItemReadsLeniently() {
    // One item combines padded strings, a blank URL, list entries of the wrong type, a fractional
    // count and a flag sent as text. The item must still read, each field settling on its own
    // fallback.
    const auto item = ChatConversationListItem::fromJson(
        object(R"({)"
               R"("id": " c1 ", "type": "dm", "title": "  小红 ", "avatar_url": "   ",)"
               R"("peer_user": {"id": "u9", "avatar_url": " https://x/u9.png "},)"
               R"("members": [{"user_id": "u9", "display_name": " 红 ", "is_owner": "true"}, 3, "x"],)"
               R"("group_avatar_urls": ["a", "  ", 5],)"
               R"("last_message_summary": {"preview": " 你好 ", "sender_name": "红"},)"
               R"("last_message": {"created_at": "2026-01-05T08:30:00+08:00"},)"
               R"("unread_count": 4.9, "is_pinned": "TRUE")"
               R"(})"));
    QCOMPARE(item.id, QStringLiteral("c1"));
    QCOMPARE(item.title, QStringLiteral("小红"));
    // The item's own avatar URL is blank, so the peer user's is taken, trimmed.
    QCOMPARE(item.avatarUrl, QStringLiteral("https://x/u9.png"));
    QCOMPARE(item.peerUserId, std::optional(QStringLiteral("u9")));
    // The entries 3 and "x" are not objects and are dropped.
    QCOMPARE(item.members.size(), 1);
    QCOMPARE(item.members[0].displayName, QStringLiteral("红"));
    QVERIFY(!item.members[0].isOwner);  // only the JSON value true
    QCOMPARE(item.members[0].role, QStringLiteral("member"));
    QCOMPARE(item.groupAvatarUrls, QStringList{QStringLiteral("a")});
    QCOMPARE(item.lastMessagePreview, QStringLiteral("你好"));
    // There is no updated_at, so the last message's time is used: 08:30+08:00 is 00:30 UTC.
    QCOMPARE(item.updatedAt.toIso8601(), QStringLiteral("2026-01-05T00:30:00.000Z"));
    // The fraction is cut off, not rounded: 4.9 becomes 4.
    QCOMPARE(item.unreadCount, 4);
    QVERIFY(!item.isAvailable);  // a server conversation without "is_available" is unavailable
    QCOMPARE(item.unreadMentionCount, 0);
    // The flag tells a count of 0 that was sent from one that is merely the default.
    QVERIFY(!item.hasUnreadMentionCount);
    // is_pinned accepts text in any case here, so "TRUE" counts, although the member's is_owner
    // above does not accept "true". hasPinnedState records that the payload carried a pin state.
    QVERIFY(item.isPinned && item.hasPinnedState);
    QVERIFY(!item.pinnedAt);
  }

  void listItemWithoutTimesTakesNowInUtc() {
    // The reader takes the current time from the clock without being handed it, so the manual
    // clock has to stay in scope until the item is read. It starts at 2026-01-01T00:00:00Z, and
    // advancing by 1500 milliseconds gives 00:00:01.500.
    testing::ScopedManualClock clock;
    clock.clock.advance(1500);
    // An updated_at that does not parse is treated like an absent one, so the item reads with the
    // current time instead of failing.
    const auto item = ChatConversationListItem::fromJson(object(R"({"id":"c","updated_at":"later"})"));
    QVERIFY(item.updatedAt.isUtc());
    QCOMPARE(item.updatedAt.toIso8601(), QStringLiteral("2026-01-01T00:00:01.500Z"));
  }

  void memberNames_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("memberId");
    QTest::addColumn<QString>("preferred");
    // The preferred name is the first one present of remark, nickname and display name, then the
    // member's id. The remark is trimmed on the way.
    QTest::newRow("remark wins") << QByteArray(R"({"user_id":"u","remark":" R ","nickname":"N","display_name":"D"})")
                                 << QStringLiteral("u") << QStringLiteral("R");
    QTest::newRow("nickname next") << QByteArray(R"({"user_id":"u","nickname":"N","display_name":"D"})")
                                   << QStringLiteral("u") << QStringLiteral("N");
    QTest::newRow("display name") << QByteArray(R"({"user_id":"u","display_name":"D"})") << QStringLiteral("u")
                                  << QStringLiteral("D");
    // For an agent the connection id is the member id even when a user_id is present, and with no
    // names it also serves as the name.
    QTest::newRow("agent falls back to its id")
        << QByteArray(R"({"member_type":"agent","user_id":"u","agent_connection_id":"ag"})") << QStringLiteral("ag")
        << QStringLiteral("ag");
    // "Agent" is not "agent", so the member is treated as a user; with no user_id both its id and
    // its name are empty.
    QTest::newRow("type compared exactly")
        << QByteArray(R"({"member_type":"Agent","agent_connection_id":"ag"})") << QString() << QString();
  }

  void memberNames() {
    QFETCH(QByteArray, json);
    QFETCH(QString, memberId);
    QFETCH(QString, preferred);
    const auto member = ChatConversationMember::fromJson(object(json));
    QCOMPARE(member.memberId(), memberId);
    QCOMPARE(member.preferredDisplayName(), preferred);
    // The copy normalises the status by trimming and lower-casing it, so " Friend " becomes
    // "friend".
    QCOMPARE(member.copyWithRelationshipStatus(QStringLiteral(" Friend ")).relationshipStatus,
             QStringLiteral("friend"));
  }

  void attachmentReferences() {
    const MessageAttachmentRef bare{.attachmentId = QStringLiteral("a"), .name = QStringLiteral("n")};
    // Optional fields that are none are left out of the JSON, while empty strings, a zero size and
    // a false flag are written. That leaves the six keys listed in the next check.
    QCOMPARE(bare.toJson().keys().size(), 6);
    QCOMPARE(toJsonText(bare.toJson()),
             QByteArray(R"({"attachment_id":"a","name":"n","mime_type":"","kind":"","size_bytes":0,)"
                        R"("model_input_required":false})"));
    // The size may arrive as text, so "12" becomes 12, and the text "true" counts as true. The id
    // is trimmed, but the endpoint keeps its spaces.
    const auto read = MessageAttachmentRef::fromJson(
        object(R"({"attachment_id":" a ","size_bytes":"12","access_endpoint":" /f ","model_input_required":"true"})"));
    QCOMPARE(read.attachmentId, QStringLiteral("a"));
    QCOMPARE(read.sizeBytes, 12);
    QCOMPARE(read.accessEndpoint, std::optional(QStringLiteral(" /f ")));
    QVERIFY(read.modelInputRequired);
    // A runtime_handling of the wrong type throws, where a looser reader would take it as none.
    QVERIFY_THROWS_EXCEPTION(TypeError, MessageAttachmentRef::fromJson(object(R"({"runtime_handling":1})")));
  }

  void openTargetBuildsTheRequest() {
    const ChatConversationOpenTarget target{QStringLiteral("agent"), QStringLiteral("ag1")};
    // The comparison is on the written text, so it fixes the key names and their order as well as
    // the values.
    QCOMPARE(toJsonText(target.toRequest().toJson()), QByteArray(R"({"target_type":"agent","target_id":"ag1"})"));
  }

  void historyItems_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("clientId");
    // Holds the fields common to most rows, without the closing brace, so that each row can put
    // its own fields in front and close the object.
    const QByteArray rest = R"("conversation_id":"c","sender_type":"user","content_type":"text","status":"sent",)"
                            R"("created_at":"2026-01-05T08:30:00Z")";
    // A null id gives way to message_id, trimmed to "m2". The client id, absent here, then copies
    // the resolved id.
    QTest::newRow("id null, message_id set") << (R"({"id":null,"message_id":" m2 ","content":"x",)" + rest + "}")
                                             << QString() << QStringLiteral("m2") << QStringLiteral("m2");
    QTest::newRow("own client id") << (R"({"id":"m1","client_message_id":"k1","content":"x",)" + rest + "}")
                                   << QString() << QStringLiteral("m1") << QStringLiteral("k1");
    // Empty content is a valid message; only a payload without the key is refused, as the "no
    // content" row shows.
    QTest::newRow("empty content accepted")
        << (R"({"id":"m1","content":"",)" + rest + "}") << QString() << QStringLiteral("m1") << QStringLiteral("m1");
    const QString invalid = QStringLiteral("Invalid history message payload");
    QTest::newRow("no content") << (R"({"id":"m1",)" + rest + "}") << invalid << QString() << QString();
    // The fallback to message_id applies to a null id, not to a blank one: " " is refused although
    // "m2" is there.
    QTest::newRow("blank id ignores message_id")
        << (R"({"id":" ","message_id":"m2","content":"x",)" + rest + "}") << invalid << QString() << QString();
    // Spelled out because the shared fields already contain a valid created_at.
    QTest::newRow("unparsable time")
        << QByteArray(R"({"id":"m","conversation_id":"c","sender_type":"u","content_type":"t","status":"s",)"
                      R"("content":"x","created_at":"never"})")
        << invalid << QString() << QString();
    // A real number for the sequence is a type error, whereas the failures above give the general
    // payload message.
    QTest::newRow("real sequence") << (R"({"id":"m1","content":"x","conversation_seq":2.0,)" + rest + "}")
                                   << QStringLiteral("TypeError") << QString() << QString();
  }

  void historyItems() {
    QFETCH(QByteArray, json);
    QFETCH(QString, failure);
    QFETCH(QString, id);
    QFETCH(QString, clientId);
    // Declared outside the lambda so that the checks below can use what was read.
    ChatHistoryMessageItem item;
    QCOMPARE(failureOf([&] { item = ChatHistoryMessageItem::fromJson(object(json)); }), failure);
    if (!failure.isEmpty()) return;
    QCOMPARE(item.id, id);
    QCOMPARE(item.clientMessageId, clientId);
    // Writing the item and reading it back must give an equal one, including ids that were filled
    // in by a fallback.
    QCOMPARE(ChatHistoryMessageItem::fromJson(item.toJson()), item);
  }

  void agentTaskDisplaysDropUnusableEntries() {
    // Ten entries, of which only t1 and t8 are usable; the others are dropped without failing the
    // page. They have an unaccepted status (t2), a blank task id, a negative (t3) or fractional
    // (t4) sequence, a snapshot that is not an object (t5), a numeric conversation id (t6), a
    // status in the wrong case (t7), or are not objects at all. t8 shows that a sequence of 0 is
    // valid and that the snapshot is optional.
    const auto page = ChatHistoryMessagesPage::fromJson(
        object(R"({"items": [], "agent_task_displays": [)"
               R"({"task_id":"t1","status":"waiting","display_sequence":1,"display_snapshot":{"a":1}},)"
               R"({"task_id":"t2","status":"completed","display_sequence":1},)"
               R"({"task_id":"  ","status":"failed","display_sequence":1},)"
               R"({"task_id":"t3","status":"processing","display_sequence":-1},)"
               R"({"task_id":"t4","status":"processing","display_sequence":1.5},)"
               R"({"task_id":"t5","status":"processing","display_sequence":1,"display_snapshot":"x"},)"
               R"({"task_id":"t6","status":"processing","display_sequence":2,"conversation_id":5},)"
               R"({"task_id":"t7","status":"Failed","display_sequence":1},)"
               R"("not an object",)"
               R"({"task_id":"t8","status":"failed","display_sequence":0,"conversation_id":"c"})"
               R"(]})"));
    QCOMPARE(page.agentTaskDisplays.size(), 2);
    QCOMPARE(page.agentTaskDisplays[0].taskId, QStringLiteral("t1"));
    QCOMPARE(page.agentTaskDisplays[1].taskId, QStringLiteral("t8"));
    QCOMPARE(page.agentTaskDisplays[1].conversationId, std::optional(QStringLiteral("c")));
    // A value that is not a list gives an empty result and no exception.
    QVERIFY(ChatAgentTaskDisplay::listFromJson(JsonValue(QStringLiteral("x"))).isEmpty());
  }

  void historyEnvelope() {
    // The code may be written as a real, so 0.0 reads as 0, and null task displays become an empty
    // list. The output below therefore differs from this input: it has the integer code, the empty
    // list and its own key order.
    const auto envelope = ChatHistoryMessagesEnvelope::fromJson(
        object(R"({"code":0.0,"message":"ok","data":{"items":[],"older_cursor":"o1","agent_task_displays":null}})"));
    QCOMPARE(envelope.code, 0);
    QVERIFY(envelope.data.has_value());
    QCOMPARE(envelope.data->olderCursor, std::optional(QStringLiteral("o1")));
    // The writer leaves out the cursor that is none.
    QCOMPARE(
        toJsonText(envelope.toJson()),
        QByteArray(R"({"code":0,"data":{"items":[],"agent_task_displays":[],"older_cursor":"o1"},"message":"ok"})"));
    // Null data is allowed and reads as none. The texts after it must throw: one has no message,
    // one has a list for data, and one has a history item that is not an object. So a bad item
    // fails the page, while a bad task display is only dropped.
    QVERIFY(!ChatHistoryMessagesEnvelope::fromJson(object(R"({"code":1,"message":"m","data":null})")).data);
    QVERIFY_THROWS_EXCEPTION(TypeError, ChatHistoryMessagesEnvelope::fromJson(object(R"({"code":0,"data":null})")));
    QVERIFY_THROWS_EXCEPTION(TypeError,
                             ChatHistoryMessagesEnvelope::fromJson(object(R"({"code":0,"message":"","data":[]})")));
    QVERIFY_THROWS_EXCEPTION(
        TypeError, ChatHistoryMessagesEnvelope::fromJson(object(R"({"code":0,"message":"","data":{"items":[1]}})")));
  }

  // In each row the first summary must sort before the second. Where the first one is "b" and the
  // second "a", an order by id would give the opposite result, so the row passes only if the
  // intended field decides.
  void pinnedOrder_data() {
    QTest::addColumn<DmConversationSummary>("first");
    QTest::addColumn<DmConversationSummary>("second");
    const Instant early = at("2026-01-01T00:00:00Z");
    const Instant late = at("2026-01-02T00:00:00Z");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // Being pinned outweighs a more recent update.
    QTest::newRow("pinned before unpinned")
        << summary(b, true, std::nullopt, early) << summary(a, false, std::nullopt, late);
    // Between two pinned conversations the later pin time decides, even though the other was
    // updated later.
    QTest::newRow("later pin first") << summary(b, true, late, early) << summary(a, true, early, late);
    QTest::newRow("pinned without pin times by update time")
        << summary(b, true, std::nullopt, late) << summary(a, true, std::nullopt, early);
    // A pinned conversation without a pin time uses its update time in its place: the late update
    // of "b" is compared with the early pin of "a", and the later moment comes first.
    QTest::newRow("pin time against update time")
        << summary(b, true, std::nullopt, late) << summary(a, true, early, early);
    // The pin times here point the other way, so the row passes only if they are ignored for
    // unpinned conversations and the update times decide.
    QTest::newRow("unpinned ignore the pin time") << summary(b, false, early, late) << summary(a, false, late, early);
    QTest::newRow("equal times by id") << summary(a, false, std::nullopt, early)
                                       << summary(b, false, std::nullopt, early);
    // Both have the same pin time, so the ids decide; the differing update times, which would
    // favour "a", are not consulted. By code unit "B" (66) comes before "a" (97), unlike in an
    // order that ignores case.
    QTest::newRow("ids by code unit") << summary(QStringLiteral("B"), true, late, early)
                                      << summary(a, true, late, late);
    // A local time and a UTC time for the same moment must count as equal, so that the tie falls
    // through to the ids.
    QTest::newRow("same moment, other zone kind")
        << summary(a, false, std::nullopt, early.toLocalTime()) << summary(b, false, std::nullopt, early);
  }

  void pinnedOrder() {
    QFETCH(DmConversationSummary, first);
    QFETCH(DmConversationSummary, second);
    // Both directions and the comparison with itself are checked, because a sort needs the order
    // to be consistent: swapping the arguments must flip the sign, and equal items must give 0.
    QVERIFY(comparePinnedConversations(first, second) < 0);
    QVERIFY(comparePinnedConversations(second, first) > 0);
    QCOMPARE(comparePinnedConversations(first, first), 0);
  }

  void snapshotRoundTripsByteForByte() {
    const FriendDmSnapshot snapshot = sampleSnapshot();
    const QByteArray written = toJsonText(snapshot.toJson());
    // An absent retained time is written as null and its key stays in place.
    QVERIFY(written.contains(R"("retained_at":null,"retention_reason":"logout")"));
    // This matches the group's update time, not the snapshot's own, which ends in .999999. It
    // shows that microseconds are written and not cut to milliseconds.
    QVERIFY(written.contains(R"("updated_at":"2026-01-05T08:30:00.000123Z")"));
    QVERIFY(written.contains(R"("n":1.5)"));
    // The three ways in, from a parsed object, from a QString and from UTF-8 bytes, must give
    // equal snapshots.
    const FriendDmSnapshot read = FriendDmSnapshot::fromJson(parseJsonText(written).toObject());
    QCOMPARE(read, snapshot);
    QCOMPARE(FriendDmSnapshot::fromJsonText(QString::fromUtf8(written)), snapshot);
    QCOMPARE(FriendDmSnapshot::fromJsonText(QByteArrayView(written)), snapshot);
    QVERIFY(!read.retainedAt());
    // Equal objects could still be written differently, so the text is compared as well: reading
    // and writing again must not change a byte.
    QCOMPARE(toJsonText(read.toJson()), written);
    // The agent's id comes back only if the member type was stored too, since the type decides
    // which id is used.
    QCOMPARE(read.conversations()[1].members()[0].memberId(), QStringLiteral("ag1"));
  }

  void snapshotKeysInOrder() {
    const JsonObject json = sampleSnapshot().toJson();
    QStringList keys = json.keys();
    QCOMPARE(keys.join(u','), QStringLiteral("conversations,messages_by_conversation,updated_at,retained_at,"
                                             "retention_reason"));
    // The first conversation has no friend id, pin time or unavailable reason, yet all its keys
    // appear. The summary writer keeps unset fields, unlike the attachment writer, which leaves
    // out those that are none.
    keys = json.value(QStringLiteral("conversations")).toArray().at(0).toObject().keys();
    QCOMPARE(keys.join(u','), QStringLiteral("conversation_id,friend_user_id,type,is_owner,is_available,"
                                             "unavailable_reason,members,group_avatar_urls,title,source,avatar_url,"
                                             "last_message_preview,last_message_sender_name,updated_at,unread_count,"
                                             "is_pinned,pinned_at,is_mentioned_me"));
  }

  // A stored value broken at one place fails to read as a whole.
  void brokenSnapshotFailsToRead_data() {
    QTest::addColumn<QString>("path");     // where to change the written snapshot
    QTest::addColumn<JsonValue>("value");  // undefined removes the key
    QTest::addColumn<QString>("failure");
    const QString type = QStringLiteral("TypeError");
    QTest::newRow("no conversations") << QStringLiteral("conversations") << JsonValue() << type;
    QTest::newRow("no updated_at") << QStringLiteral("updated_at") << JsonValue() << type;
    // The format error quotes the text that could not be parsed, which is why the expected failure
    // ends in "x".
    QTest::newRow("unparsable updated_at")
        << QStringLiteral("updated_at") << JsonValue(QStringLiteral("x")) << QStringLiteral("Invalid date format x");
    QTest::newRow("retained_at a number") << QStringLiteral("retained_at") << JsonValue(5) << type;
    QTest::newRow("no messages") << QStringLiteral("messages_by_conversation") << JsonValue() << type;
    QTest::newRow("messages a list") << QStringLiteral("messages_by_conversation") << JsonValue(JsonArray{}) << type;
    // Removing the title and setting it to null are separate rows, because a reader could treat
    // the two differently; here both are type errors.
    QTest::newRow("summary without title") << QStringLiteral("c/title") << JsonValue() << type;
    QTest::newRow("summary title null") << QStringLiteral("c/title") << JsonValue(nullptr) << type;
    QTest::newRow("summary unread count text")
        << QStringLiteral("c/unread_count") << JsonValue(QStringLiteral("1")) << type;
    QTest::newRow("summary flag as text") << QStringLiteral("c/is_owner") << JsonValue(QStringLiteral("true")) << type;
    QTest::newRow("summary bad pin time")
        << QStringLiteral("c/pinned_at") << JsonValue(QStringLiteral("-")) << QStringLiteral("Invalid date format -");
    QTest::newRow("message without client id") << QStringLiteral("m/client_message_id") << JsonValue() << type;
    // The sample's sequence is the integer 4. The real 4.0 has the same value but is refused, as
    // the text "4" is.
    QTest::newRow("message real sequence") << QStringLiteral("m/conversation_seq") << JsonValue(4.0) << type;
    QTest::newRow("message text sequence")
        << QStringLiteral("m/conversation_seq") << JsonValue(QStringLiteral("4")) << type;
    QTest::newRow("message without content") << QStringLiteral("m/content") << JsonValue() << type;
    // Optional keys may be missing.
    QTest::newRow("summary without is_available") << QStringLiteral("c/is_available") << JsonValue() << QString();
    QTest::newRow("message without metadata") << QStringLiteral("m/metadata") << JsonValue() << QString();
    // Metadata is the exception among the values of the wrong type: a number there does not fail
    // the snapshot.
    QTest::newRow("message metadata not an object") << QStringLiteral("m/metadata") << JsonValue(3) << QString();
  }

  void brokenSnapshotFailsToRead() {
    QFETCH(QString, path);
    QFETCH(JsonValue, value);
    QFETCH(QString, failure);
    // The edit starts from JSON that has been written and parsed again, so the rest of the object
    // has the form a stored snapshot would have.
    JsonObject json = parseJsonText(toJsonText(sampleSnapshot().toJson())).toObject();
    // An undefined value stands for removing the key and any other value, null included, replaces
    // it, so one table can describe both kinds of damage.
    const auto edit = [&](JsonObject& target, const QString& key) {
      if (value.isUndefined()) {
        target.remove(key);
      } else {
        target.insert(key, value);
      }
    };
    // A path without a slash names a top-level key. "c/" leads into the conversation at index 1,
    // the group, and "m/" into the first message of "c1".
    const QStringList parts = path.split(u'/');
    if (parts.size() == 1) {
      edit(json, path);
    } else if (parts[0] == QLatin1StringView("c")) {
      // Arrays and objects are taken out as copies, so after the edit each level has to be put
      // back into the one above it; otherwise the snapshot JSON would stay unchanged.
      JsonArray conversations = json.value(QStringLiteral("conversations")).toArray();
      JsonObject conversation = conversations.at(1).toObject();
      edit(conversation, parts[1]);
      conversations[1] = conversation;
      json.insert(QStringLiteral("conversations"), conversations);
    } else {
      // The same write-back one level deeper: message into list, list into map, map into the
      // snapshot.
      JsonObject byConversation = json.value(QStringLiteral("messages_by_conversation")).toObject();
      JsonArray messages = byConversation.value(QStringLiteral("c1")).toArray();
      JsonObject first = messages.at(0).toObject();
      edit(first, parts[1]);
      messages[0] = first;
      byConversation.insert(QStringLiteral("c1"), messages);
      json.insert(QStringLiteral("messages_by_conversation"), byConversation);
    }
    FriendDmSnapshot read;
    QCOMPARE(failureOf([&] { read = FriendDmSnapshot::fromJson(json); }), failure);
    // The sample's group is unavailable, so true here can only be the default for an absent key. A
    // stored summary thus defaults to available, the opposite of a server list item.
    if (path == QLatin1StringView("c/is_available")) QVERIFY(read.conversations()[1].isAvailable());
    // The stored text reads the same way.
    const QByteArray utf8 = toJsonText(json);
    // The text readers must report the same failure as the object reader. For the 4.0 row this
    // also needs the writer to keep the number a real, or the text would hold a valid integer.
    const QString text = QString::fromUtf8(utf8);
    QCOMPARE(failureOf([&] { read = FriendDmSnapshot::fromJsonText(text); }), failure);
    // Compared only when the row should read, because after an exception the variable still holds
    // an earlier result.
    if (failure.isEmpty()) QCOMPARE(read, FriendDmSnapshot::fromJson(json));
    QCOMPARE(failureOf([&] { read = FriendDmSnapshot::fromJsonText(QByteArrayView(utf8)); }), failure);
    if (failure.isEmpty()) QCOMPARE(read, FriendDmSnapshot::fromJson(json));
  }

  // A repeated key reads as the whole-text reader reads it: the last value at the first position, and every value
  // valid JSON.
  void repeatedKeysReadAsTheWholeText_data() {
    QTest::addColumn<QString>("after");   // where to insert
    QTest::addColumn<QString>("insert");  // the earlier, repeated member
    QTest::addColumn<bool>("readable");
    // The repeated member goes in right after an opening brace, so it stands before the real one
    // and is the value that gets overridden.
    const QString inMessages = QStringLiteral("\"messages_by_conversation\":{");
    const QString atStart = QStringLiteral("{");
    // {"bad":1} is valid JSON but not a readable message. The row still reads, so an overridden
    // list must not be judged as messages.
    QTest::newRow("conversation repeated, its first list unreadable")
        << inMessages << QStringLiteral("\"c1\":[{\"bad\":1}],") << true;
    QTest::newRow("conversation repeated, its first list empty") << inMessages << QStringLiteral("\"c1\":[],") << true;
    // Being overridden does not excuse a syntax error: [1,,2] fails the text although its value
    // would not be used.
    QTest::newRow("conversation repeated, its first list not JSON")
        << inMessages << QStringLiteral("\"c1\":[1,,2],") << false;
    QTest::newRow("messages repeated, the first another object")
        << atStart << QStringLiteral("\"messages_by_conversation\":{\"c9\":[]},") << true;
    QTest::newRow("messages repeated, the first not JSON")
        << atStart << QStringLiteral("\"messages_by_conversation\":{\"c9\":[1,,]},") << false;
    // The first value has the wrong type for this key, but the later object replaces it before the
    // type matters.
    QTest::newRow("messages repeated, the first a list")
        << atStart << QStringLiteral("\"messages_by_conversation\":[],") << true;
  }

  void repeatedKeysReadAsTheWholeText() {
    QFETCH(QString, after);
    QFETCH(QString, insert);
    QFETCH(bool, readable);
    QString text = QString::fromUtf8(toJsonText(sampleSnapshot().toJson()));
    // This variable hides the at() helper within the slot. The first match is taken: for "{" that
    // is position 0, so the member is inserted at 1, just inside the outermost object.
    const qsizetype at = text.indexOf(after);
    QVERIFY(at >= 0);
    text.insert(at + after.size(), insert);
    FriendDmSnapshot whole;
    // Parsing the whole text first and converting afterwards gives the reference result for both
    // text readers.
    const QString wholeFailure =
        failureOf([&] { whole = FriendDmSnapshot::fromJson(parseJsonText(QStringView(text)).toObject()); });
    FriendDmSnapshot split;
    const QString splitFailure = failureOf([&] { split = FriendDmSnapshot::fromJsonText(text); });
    FriendDmSnapshot splitUtf8;
    const QByteArray utf8 = text.toUtf8();
    const QString utf8Failure = failureOf([&] { splitUtf8 = FriendDmSnapshot::fromJsonText(QByteArrayView(utf8)); });
    // Failures may name different places in the text; all read or none does.
    QCOMPARE(splitFailure.isEmpty(), readable);
    QCOMPARE(utf8Failure.isEmpty(), readable);
    QCOMPARE(wholeFailure.isEmpty(), readable);
    if (readable) {
      // Comparing the readers with each other shows that they agree; comparing with the sample
      // shows that the last value won and the inserted one left no trace.
      QCOMPARE(split, whole);
      QCOMPARE(splitUtf8, whole);
      QCOMPARE(split, sampleSnapshot());
    }
  }

  // Each row replaces one piece of the sample's text to break its syntax: a bare word before a
  // string, a list without its closing bracket, the outer brace removed, and extra text after the
  // end. The search texts depend on the writer's compact form and key order.
  void snapshotTextMustBeValidJson_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("bare word inside a message") << QStringLiteral("\"status\":\"") << QStringLiteral("\"status\":x\"");
    QTest::newRow("unclosed message list") << QStringLiteral("}],\"c2\"") << QStringLiteral("},\"c2\"");
    QTest::newRow("no closing brace") << QStringLiteral("\"logout\"}") << QStringLiteral("\"logout\"");
    QTest::newRow("text after the object") << QStringLiteral("\"logout\"}") << QStringLiteral("\"logout\"} x");
  }

  void snapshotTextMustBeValidJson() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QString text = QString::fromUtf8(toJsonText(sampleSnapshot().toJson()));
    const qsizetype at = text.indexOf(from);
    // If the sample or the writer changes and the piece is no longer found, the test stops here
    // and does not go on with a meaningless position.
    QVERIFY(at >= 0);
    text.replace(at, from.size(), to);
    // Both text readers must report broken syntax as a format error, even deep inside a message or
    // after the object has ended.
    QVERIFY_THROWS_EXCEPTION(FormatException, FriendDmSnapshot::fromJsonText(text));
    const QByteArray utf8 = text.toUtf8();
    QVERIFY_THROWS_EXCEPTION(FormatException, FriendDmSnapshot::fromJsonText(QByteArrayView(utf8)));
  }

  void copyWithSetsOptionalFieldsExplicitly() {
    // copyWith tells three cases apart for an optional field: left out keeps the old value, a
    // value replaces it, and an explicit nullopt clears it. Here the status and reason change and
    // the sequence of 4 stays.
    const DmMessage failed =
        message(QStringLiteral("c"), QStringLiteral("m"), at("2026-01-05T08:00:00Z"))
            .copyWith({.status = QStringLiteral("failed"), .failedReasonCode = QStringLiteral("LOCAL_ACK_TIMEOUT")});
    QCOMPARE(failed.status(), QStringLiteral("failed"));
    QCOMPARE(failed.conversationSeq(), std::optional<qint64>(4));
    // Only the content is named, so the failure reason and the message id must carry over.
    const DmMessage kept = failed.copyWith({.content = QStringLiteral("new")});
    QCOMPARE(kept.failedReasonCode(), std::optional(QStringLiteral("LOCAL_ACK_TIMEOUT")));
    QCOMPARE(kept.messageId(), failed.messageId());
    // Passing nullopt clears each of these, which a plain optional parameter could not tell from
    // leaving the field out. The content is not named and stays.
    const DmMessage cleared = failed.copyWith({.status = QStringLiteral("sending"),
                                               .conversationSeq = std::nullopt,
                                               .failedReasonCode = std::nullopt,
                                               .messageId = std::nullopt,
                                               .metadata = std::nullopt});
    QVERIFY(!cleared.failedReasonCode() && !cleared.messageId() && !cleared.conversationSeq() && !cleared.metadata());
    QCOMPARE(cleared.content(), failed.content());

    const DmConversationSummary unavailable = sampleSnapshot().conversations()[1];
    // Making the conversation available again does not rely on the flag to drop the reason; the
    // reason is cleared explicitly in the same call.
    const DmConversationSummary restored =
        unavailable.copyWith({.isAvailable = true, .unavailableReason = std::nullopt});
    QVERIFY(restored.isAvailable() && !restored.unavailableReason());
    // Setting a count to 0 is a change like any other and leaves the reason untouched.
    QCOMPARE(unavailable.copyWith({.unreadCount = 0}).unavailableReason(), unavailable.unavailableReason());

    const FriendDmSnapshot retained = sampleSnapshot().copyWith({.retainedAt = at("2026-01-05T09:00:00Z")});
    QCOMPARE(retained.retentionReason(), std::optional(QStringLiteral("logout")));
    // Unlocking clears both retention fields together; the copy before it showed that setting one
    // leaves the other alone.
    const FriendDmSnapshot unlocked = retained.copyWith({.retainedAt = std::nullopt, .retentionReason = std::nullopt});
    QVERIFY(!unlocked.retainedAt() && !unlocked.retentionReason());
    // The empty snapshot is dated at the epoch, so real update times after 1970 count as newer.
    QCOMPARE(FriendDmSnapshot::empty().updatedAt().toIso8601(), QStringLiteral("1970-01-01T00:00:00.000Z"));
  }

  // Copies share their bodies; a changed copy shares every list it did not change.
  void copiesShare() {
    const FriendDmSnapshot snapshot = sampleSnapshot();
    const FriendDmSnapshot copy = snapshot;
    // Equal addresses mean that the copy refers to the same body; comparing values would not show
    // that.
    QCOMPARE(&copy.fields(), &snapshot.fields());
    const FriendDmSnapshot changed = snapshot.copyWith({.updatedAt = at("2026-02-01T00:00:00Z")});
    QVERIFY(&changed.fields() != &snapshot.fields());
    // constData() does not detach a shared Qt container, so equal pointers prove that the list was
    // not copied when only the time changed.
    QCOMPARE(changed.conversations().constData(), snapshot.conversations().constData());
    QCOMPARE(&changed.conversations()[0].fields(), &snapshot.conversations()[0].fields());
    // value() returns a list object of its own that shares its storage, so the pointers still
    // match as long as neither snapshot has copied the messages.
    QCOMPARE(changed.messagesByConversation().value(QStringLiteral("c1")).constData(),
             snapshot.messagesByConversation().value(QStringLiteral("c1")).constData());
  }
};

QTEST_GUILESS_MAIN(ChatWireModelsTest)
#include "tst_chat_wire_models.moc"
