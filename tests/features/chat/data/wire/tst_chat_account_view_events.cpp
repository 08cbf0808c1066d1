/*
 * Pins down how the unread, view and history events and the read receipt are read from JSON: which
 * keys each needs, which values they accept and which error comes first when several things are
 * wrong. Tests start from valid base payloads and patch or drop keys, so that each case differs
 * from a readable payload only where it matters. Rejected payloads are compared by exact message
 * through a table. The parsers throw, while the envelope accessors turn the same failures into an
 * empty result, which the last test checks.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/model/chat_read_receipt_data.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// Selects the parser that failureOf runs for a table row.
enum class Kind { unread, view, history, receipt };

// The base payload with the patch's keys replaced or added and the dropped keys removed.
JsonObject payload(QByteArrayView base, QByteArrayView patch = "{}", const QStringList& drop = {}) {
  // Dropping comes after patching, so a key named in both ends up absent. A null in the patch does
  // not remove its key: {"hidden":null} leaves hidden present with a null value, a difference the
  // parsers care about.
  JsonObject json = parseJsonText(base).toObject();
  const JsonValue changes = parseJsonText(patch);
  for (const auto& [key, value] : changes.toObject()) json.insert(key, value);
  for (const QString& key : drop) json.remove(key);
  return json;
}

// The spaces around c1 and m9 are deliberate: the ids must come out trimmed.
const QByteArrayView kMarkRead =
    R"({"conversation_id":" c1 ","user_id":"u1","unread_count":0,"reason":"mark_read","sync_version":10,)"
    R"("read_through_message_id":" m9 ","first_unread_message_id":null,"unread_mention_count":0,"state_version":4})";
const QByteArrayView kReceipt =
    R"({"conversation_id":"c1","read_through_message_id":"m9","first_unread_message_id":null,"unread_count":0,)"
    R"("unread_mention_count":0,"state_version":4})";
// Carries neither a sync version nor any watermark key, which is acceptable for message_created,
// so tests can add just the keys they are about.
const QByteArrayView kCreated =
    R"({"conversation_id":"c1","user_id":"u1","unread_count":3,"reason":"message_created"})";
const QByteArrayView kPinned = R"({"user_id":"u1","conversation_id":"c1","operation":"pin_changed","view_version":2,)"
                               R"("visibility_generation":1,"sync_version":11,"hidden":false})";
// Has no hidden key, since this operation must omit it, but has the recreation_source it requires.
const QByteArrayView kRecreated =
    R"({"user_id":"u1","conversation_id":"c1","operation":"entry_recreated","view_version":2,)"
    R"("visibility_generation":2,"sync_version":11,"recreation_source":"message"})";
const QByteArrayView kDeleted =
    R"({"user_id":"u1","conversation_id":"c1","operation":"selected_deleted","view_version":3,)"
    R"("visibility_generation":1,"clear_through_seq":0,"message_ids":[" m1 ","m2"],"sync_version":12})";
// A cleared history names no messages: message_ids must be present and null, and clear_through_seq
// carries the extent.
const QByteArrayView kCleared =
    R"({"user_id":"u1","conversation_id":"c1","operation":"cleared","view_version":3,)"
    R"("visibility_generation":1,"clear_through_seq":40,"message_ids":null,"sync_version":12})";

QString failureOf(Kind kind, const JsonObject& json) {
  // An empty string means that the payload was accepted, so a row whose bad payload slips through
  // fails on the message comparison. An exception of another type is not caught and fails the test
  // too.
  try {
    switch (kind) {
      case Kind::unread: ChatRealtimeConversationUnreadUpdatedEvent::fromJson(json); break;
      case Kind::view: ChatRealtimeConversationViewUpdatedEvent::fromJson(json); break;
      case Kind::history: ChatRealtimeConversationHistoryUpdatedEvent::fromJson(json); break;
      case Kind::receipt: ChatReadReceiptData::fromJson(json); break;
    }
  } catch (const FormatException& error) {
    return error.message();
  }
  return QString();
}

// The id and time are fixed because the accessor tests depend only on the type and the data.
ChatRealtimeEventEnvelope pushed(QLatin1StringView type, JsonObject data) {
  return ChatRealtimeEventEnvelope(u"e1"_s, QString(type), Instant(), std::nullopt, std::move(data));
}

}  // namespace

// Makes Kind known to the meta-type system, through which test table columns store their values.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Kind)

class ChatAccountViewEventsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsUnreadEvents() {
    const auto markRead = ChatRealtimeConversationUnreadUpdatedEvent::fromJson(payload(kMarkRead));
    QCOMPARE(markRead, (ChatRealtimeConversationUnreadUpdatedEvent{.conversationId = u"c1"_s,
                                                                   .userId = u"u1"_s,
                                                                   .unreadCount = 0,
                                                                   .reason = ConversationUnreadReason::markRead,
                                                                   .syncVersion = 10,
                                                                   .readThroughMessageId = u"m9"_s,
                                                                   .firstUnreadMessageId = std::nullopt,
                                                                   .unreadMentionCount = 0,
                                                                   .stateVersion = 4}));

    // Without a watermark and without a sync version: parses, and the tracker then asks for recovery.
    const auto bare = ChatRealtimeConversationUnreadUpdatedEvent::fromJson(payload(kCreated));
    QCOMPARE(bare.reason, ConversationUnreadReason::messageCreated);
    // Absent keys stay empty and do not turn into 0, which would look like a real version or
    // count.
    QVERIFY(!bare.syncVersion && !bare.stateVersion && !bare.unreadMentionCount);

    // A complete message-created watermark; the first unread id is not read for this reason.
    const auto watermark = ChatRealtimeConversationUnreadUpdatedEvent::fromJson(payload(
        kCreated, R"({"sync_version":0,"read_through_message_id":null,"unread_mention_count":2,"state_version":7,)"
                  R"("first_unread_message_id":5})"));
    // Zero is a valid sync version and must not be confused with an absent one.
    QCOMPARE(watermark.syncVersion, std::optional<qint64>(0));
    QCOMPARE(watermark.unreadMentionCount, std::optional<qint64>(2));
    QCOMPARE(watermark.stateVersion, std::optional<qint64>(7));
    // The null read-through id is accepted as none. The first unread id was the number 5, which
    // would be rejected if it were read.
    QVERIFY(!watermark.readThroughMessageId && !watermark.firstUnreadMessageId);

    // The watermark keys of "conversation_removed" and "unknown" are never read.
    const QByteArrayView junk = R"({"sync_version":3,"read_through_message_id":1,"state_version":"x"})";
    // A numeric message id and a textual state version would both fail if they were read. The sync
    // version is valid because conversation_removed requires one.
    for (const auto reason : {"conversation_removed"_L1, "unknown"_L1}) {
      JsonObject json = payload(kCreated, junk);
      json.insert(u"reason"_s, reason);
      const auto event = ChatRealtimeConversationUnreadUpdatedEvent::fromJson(json);
      QVERIFY(!event.stateVersion && !event.readThroughMessageId);
    }
  }

  void readsViewAndHistoryEvents() {
    // The patched user id has spaces around it and must come out as u1.
    const auto pinned = ChatRealtimeConversationViewUpdatedEvent::fromJson(payload(kPinned, R"({"user_id":" u1 "})"));
    QCOMPARE(pinned, (ChatRealtimeConversationViewUpdatedEvent{.userId = u"u1"_s,
                                                               .conversationId = u"c1"_s,
                                                               .operation = ConversationViewOperation::pinChanged,
                                                               .viewVersion = 2,
                                                               .visibilityGeneration = 1,
                                                               .syncVersion = 11,
                                                               .hidden = false}));
    const auto recreated = ChatRealtimeConversationViewUpdatedEvent::fromJson(payload(kRecreated));
    QCOMPARE(recreated.operation, ConversationViewOperation::entryRecreated);
    QVERIFY(!recreated.hidden);

    const auto deleted = ChatRealtimeConversationHistoryUpdatedEvent::fromJson(payload(kDeleted));
    QCOMPARE(deleted.operation, ConversationHistoryOperation::selectedDeleted);
    // " m1 " is trimmed inside the list as well.
    QCOMPARE(deleted.messageIds, std::optional(QStringList{u"m1"_s, u"m2"_s}));
    QCOMPARE(deleted.syncVersion, 12);
    const auto noneDeleted =
        ChatRealtimeConversationHistoryUpdatedEvent::fromJson(payload(kDeleted, R"({"message_ids":[]})"));
    // An empty list is a valid answer for selected_deleted and stays distinct from no list at all,
    // which is what a cleared history gives below.
    QCOMPARE(noneDeleted.messageIds, std::optional(QStringList()));

    const auto cleared = ChatRealtimeConversationHistoryUpdatedEvent::fromJson(payload(kCleared));
    QCOMPARE(cleared.operation, ConversationHistoryOperation::cleared);
    QCOMPARE(cleared.clearThroughSeq, 40);
    QVERIFY(!cleared.messageIds);
  }

  void rejectsUnusablePayloads_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<JsonObject>("json");
    QTest::addColumn<QString>("message");
    // Takes the payload by value so that it can be moved into the row; the expected message is the
    // full text of the exception.
    const auto row = [](const char* name, Kind kind, JsonObject json, const char* message) {
      QTest::newRow(name) << kind << std::move(json) << QString::fromUtf8(message);
    };
    const QStringList noSync{u"sync_version"_s};

    // An absent key is reported as missing, while a key that is present with a blank or wrongly
    // typed value is reported as invalid.
    row("unread: no reason", Kind::unread, payload(kMarkRead, "{}", {u"reason"_s}),
        "Missing account view field: reason");
    row("unread: unknown reason", Kind::unread, payload(kMarkRead, R"({"reason":"read"})"), "Invalid unread reason");
    row("unread: blank reason", Kind::unread, payload(kMarkRead, R"({"reason":" "})"),
        "Invalid account view field: reason");
    // Two faults at once: an unknown reason and no conversation id. The expected message shows
    // that the reason is checked first.
    row("unread: reason before ids", Kind::unread, payload(kMarkRead, R"({"reason":"READ"})", {u"conversation_id"_s}),
        "Invalid unread reason");
    // Leaving the key out is fine for message_created, but a null in its place is not.
    row("unread: null sync version", Kind::unread, payload(kCreated, R"({"sync_version":null})"),
        "Invalid account view field: sync_version");
    // 3.0 is refused although it equals a whole number: integer fields must be written as
    // integers.
    row("unread: real sync version", Kind::unread, payload(kCreated, R"({"sync_version":3.0})"),
        "Invalid account view field: sync_version");
    row("unread: text sync version", Kind::unread, payload(kCreated, R"({"sync_version":"3"})"),
        "Invalid account view field: sync_version");
    // mark_read and conversation_removed need a sync version and report its absence with a message
    // of their own, not with the general one for missing fields.
    row("unread: mark_read without sync", Kind::unread, payload(kMarkRead, "{}", noSync),
        "Missing required unread sync_version");
    row("unread: removed without sync", Kind::unread, payload(kCreated, R"({"reason":"conversation_removed"})"),
        "Missing required unread sync_version");
    // The message-created watermark is all or nothing. Here the state version and the read-through
    // id are present but the mention count is not.
    row("unread: half watermark", Kind::unread,
        payload(kCreated, R"({"state_version":2,"read_through_message_id":null})"),
        "Incomplete message-created unread watermark");
    // All three watermark keys are present, so the completeness check passes and the null count is
    // what fails.
    row("unread: watermark with null count", Kind::unread,
        payload(kCreated, R"({"read_through_message_id":"m1","unread_mention_count":null,"state_version":2})"),
        "Invalid account view field: unread_mention_count");
    // Two keys are absent and the message names first_unread_message_id, so the keys are checked
    // in a fixed order that puts it before state_version.
    row("unread: mark_read names first absent key", Kind::unread,
        payload(kMarkRead, "{}", {u"state_version"_s, u"first_unread_message_id"_s}),
        "Missing account view field: first_unread_message_id");
    // The user id is absent too, but the watermark keys are checked for presence before the ids
    // are read.
    row("unread: presence before ids", Kind::unread, payload(kMarkRead, "{}", {u"user_id"_s, u"state_version"_s}),
        "Missing account view field: state_version");
    // Null may stand for no read-through message in a message-created watermark, but blank text is
    // not another way of saying so.
    row("unread: blank read-through id", Kind::unread, payload(kMarkRead, R"({"read_through_message_id":"  "})"),
        "Invalid account view field: read_through_message_id");
    row("unread: negative state version", Kind::unread, payload(kMarkRead, R"({"state_version":-1})"),
        "Invalid account view field: state_version");
    row("unread: blank conversation", Kind::unread, payload(kCreated, R"({"conversation_id":" "})"),
        "Invalid account view field: conversation_id");
    row("unread: no user", Kind::unread, payload(kCreated, "{}", {u"user_id"_s}),
        "Missing account view field: user_id");
    row("unread: real count", Kind::unread, payload(kCreated, R"({"unread_count":1.5})"),
        "Invalid account view field: unread_count");

    row("view: unknown operation", Kind::view, payload(kPinned, R"({"operation":"pinned"})"),
        "Invalid conversation view operation");
    // The mere presence of hidden is refused here, even when its value is null.
    row("view: recreated with hidden", Kind::view, payload(kRecreated, R"({"hidden":null})"),
        "entry_recreated must omit hidden");
    // An absent source has its own message, whereas the blank one in the next row gets the general
    // message for invalid fields.
    row("view: recreated without source", Kind::view, payload(kRecreated, "{}", {u"recreation_source"_s}),
        "entry_recreated requires recreation_source");
    row("view: blank source", Kind::view, payload(kRecreated, R"({"recreation_source":" "})"),
        "Invalid account view field: recreation_source");
    row("view: removal without hidden", Kind::view, payload(kPinned, R"({"operation":"entry_removed"})", {u"hidden"_s}),
        "View event requires hidden");
    row("view: hidden as text", Kind::view, payload(kPinned, R"({"hidden":"true"})"),
        "Invalid account view field: hidden");
    // hidden has the wrong type and view_version is absent. The missing version wins, so versions
    // are read before hidden.
    row("view: versions before hidden", Kind::view, payload(kPinned, R"({"hidden":1})", {u"view_version"_s}),
        "Missing account view field: view_version");
    row("view: real generation", Kind::view, payload(kPinned, R"({"visibility_generation":1.0})"),
        "Invalid account view field: visibility_generation");
    // View events report a missing sync version with the general message, unlike unread events.
    row("view: no sync version", Kind::view, payload(kPinned, "{}", noSync),
        "Missing account view field: sync_version");

    row("history: unknown operation", Kind::history, payload(kCleared, R"({"operation":"deleted"})"),
        "Invalid conversation history operation");
    // An empty list is not taken for null: cleared must carry null, and the next row shows that
    // leaving the key out fails as well.
    row("history: cleared with a list", Kind::history, payload(kCleared, R"({"message_ids":[]})"),
        "Invalid history operation message_ids");
    row("history: cleared without ids", Kind::history, payload(kCleared, "{}", {u"message_ids"_s}),
        "Missing account view field: message_ids");
    // The reverse of cleared: selected_deleted needs a list, so null is invalid.
    row("history: selected with null", Kind::history, payload(kDeleted, R"({"message_ids":null})"),
        "Invalid account view field: message_ids");
    // One unusable element rejects the whole list; the valid "m1" is not kept.
    row("history: selected with a blank id", Kind::history, payload(kDeleted, R"({"message_ids":["m1"," "]})"),
        "Invalid account view field: message_ids");
    row("history: selected with a number", Kind::history, payload(kDeleted, R"({"message_ids":[7]})"),
        "Invalid account view field: message_ids");
    // message_ids is an object and user_id is absent. The expected message shows that the ids list
    // is checked before the user.
    row("history: ids before user", Kind::history, payload(kDeleted, R"({"message_ids":{}})", {u"user_id"_s}),
        "Invalid account view field: message_ids");
    // Both dropped keys are required, and the message names conversation_id because it comes first
    // in the checking order, whatever the order of the drop list.
    row("receipt: first absent key", Kind::receipt, payload(kReceipt, "{}", {u"unread_count"_s, u"conversation_id"_s}),
        "Missing read receipt field: conversation_id");
    // conversation_id has the wrong type, yet the absent state_version is reported: presence is
    // checked before values.
    row("receipt: presence before values", Kind::receipt,
        payload(kReceipt, R"({"conversation_id":5})", {u"state_version"_s}),
        "Missing read receipt field: state_version");
    row("receipt: empty conversation", Kind::receipt, payload(kReceipt, R"({"conversation_id":""})"),
        "Invalid read receipt field: conversation_id");
    row("receipt: numeric message id", Kind::receipt, payload(kReceipt, R"({"first_unread_message_id":5})"),
        "Invalid read receipt field: first_unread_message_id");
    row("receipt: negative count", Kind::receipt, payload(kReceipt, R"({"unread_count":-1})"),
        "Invalid read receipt field: unread_count");
    // Like the events, the receipt refuses 4.0 where the integer 4 is expected.
    row("receipt: real state version", Kind::receipt, payload(kReceipt, R"({"state_version":4.0})"),
        "Invalid read receipt field: state_version");
    row("history: no clear-through", Kind::history, payload(kCleared, "{}", {u"clear_through_seq"_s}),
        "Missing account view field: clear_through_seq");
  }

  void rejectsUnusablePayloads() {
    QFETCH(Kind, kind);
    QFETCH(JsonObject, json);
    QFETCH(QString, message);
    QCOMPARE(failureOf(kind, json), message);
  }

  void readsReadReceipts() {
    // The expected value leaves out the fields that are 0 or null in the payload, so these are
    // compared with the defaults of the struct.
    QCOMPARE(ChatReadReceiptData::fromJson(payload(kReceipt)),
             (ChatReadReceiptData{.conversationId = u"c1"_s, .readThroughMessageId = u"m9"_s, .stateVersion = 4}));
  }

  void envelopeAccessors() {
    namespace types = chat_event_types;
    QVERIFY(pushed(types::kConversationUnreadUpdated, payload(kMarkRead)).conversationUnread());
    QVERIFY(pushed(types::kConversationViewUpdated, payload(kPinned)).conversationView());
    QVERIFY(pushed(types::kConversationHistoryUpdated, payload(kCleared)).conversationHistory());

    // Another type, or a payload that does not read, yields none.
    QVERIFY(!pushed(types::kConversationViewUpdated, payload(kMarkRead)).conversationUnread());
    // Here and in the check above, the payload suits the accessor but the event type does not, so
    // the type alone decides.
    QVERIFY(!pushed(types::kConversationHistoryUpdated, payload(kPinned)).conversationView());
    // Now the type fits and the payload is at fault. Parsing such payloads directly throws, as the
    // table shows, but the accessor returns nothing and lets no exception through.
    QVERIFY(
        !pushed(types::kConversationUnreadUpdated, payload(kMarkRead, "{}", {u"sync_version"_s})).conversationUnread());
    QVERIFY(
        !pushed(types::kConversationHistoryUpdated, payload(kCleared, R"({"message_ids":[]})")).conversationHistory());
  }
};

QTEST_GUILESS_MAIN(ChatAccountViewEventsTest)
#include "tst_chat_account_view_events.moc"
