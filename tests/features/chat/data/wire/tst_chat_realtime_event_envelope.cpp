/*
 * Checks that a pushed chat event is read in two stages with different failure behaviour. The
 * header read by fromJson throws on bad input, while the payload accessors turn an unreadable
 * payload, or one of another event type, into an empty optional. Payload tests build the envelope
 * directly and vary just the type string and the data text. Where the wording of a failure
 * matters, the payload's own fromJson is called instead, because the accessor hides the exception.
 * Many expectations turn on small differences in the JSON, such as padding, 3 against 3.0, or a
 * null against an absent key.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"

using namespace tovan;

namespace {

// Key order in the text survives parsing, and the byte-for-byte comparisons below depend on that.
JsonObject object(const QByteArray& text) { return parseJsonText(text).toObject(); }

// Skips the header reader and gives it fixed, valid values, so an accessor that yields none can
// only be objecting to the type or the data. The type goes in exactly as passed, which lets a test
// use a misspelt one.
ChatRealtimeEventEnvelope pushed(QLatin1StringView type, const QByteArray& data) {
  return ChatRealtimeEventEnvelope(QStringLiteral("e1"), QString(type), Instant(), std::nullopt, object(data));
}

// The fields of "message.created" that every row needs; a row adds or overrides the rest.
const QByteArray kCreatedBase = R"("conversation_id":"c1","sender_type":"user","content_type":"text",)"
                                R"("status":"sent","created_at":"2026-01-05T08:30:00.000001Z")";

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot without that suffix, which then runs once per row and picks up its columns with QFETCH.
class ChatRealtimeEventEnvelopeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsTheHeader() {
    // The time has an offset of eight hours, so 16:30+08:00 must come out as 08:30 UTC. The data
    // keys stand in the order b, a so that a sorting writer would show.
    const QByteArray text =
        R"({"event_id":"e9","event_type":"message.created","occurred_at":"2026-01-05T16:30:00+08:00",)"
        R"("message":null,"data":{"b":1,"a":2}})";
    const auto envelope = ChatRealtimeEventEnvelope::fromJson(object(text));
    QCOMPARE(envelope.eventId(), QStringLiteral("e9"));
    QCOMPARE(envelope.occurredAt().toIso8601(), QStringLiteral("2026-01-05T08:30:00.000Z"));
    QVERIFY(!envelope.message());
    // The writer normalises the time to UTC with three fraction digits, writes an absent message
    // as null instead of leaving it out, and keeps b before a in the data.
    QCOMPARE(toJsonText(envelope.toJson()),
             QByteArray(R"({"event_id":"e9","event_type":"message.created","occurred_at":"2026-01-05T08:30:00.000Z",)"
                        R"("message":null,"data":{"b":1,"a":2}})"));
    // Header strings are taken as they are: an empty event_id is accepted and " x " keeps its
    // spaces, unlike the payload ids, which are trimmed. Without a data key the envelope gets an
    // empty object.
    const auto withoutData = ChatRealtimeEventEnvelope::fromJson(
        object(R"({"event_id":"","event_type":" x ","occurred_at":"2026-01-05T08:30:00Z","message":"m"})"));
    QVERIFY(withoutData.data().isEmpty());
    QCOMPARE(withoutData.eventType(), QStringLiteral(" x "));
    QCOMPARE(withoutData.message(), std::optional(QStringLiteral("m")));
  }

  // A time that is a string but does not parse is a format error. An absent required key or a
  // value of the wrong JSON type is a type error, and that includes the optional message and data
  // when they are present.
  void unreadableHeadersFail_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("formatError");
    QTest::newRow("unparsable occurred_at")
        << QByteArray(R"({"event_id":"e","event_type":"t","occurred_at":"yesterday"})") << true;
    QTest::newRow("no event_id") << QByteArray(R"({"event_type":"t","occurred_at":"2026-01-05T08:30:00Z"})") << false;
    QTest::newRow("numeric event_type")
        << QByteArray(R"({"event_id":"e","event_type":1,"occurred_at":"2026-01-05T08:30:00Z"})") << false;
    QTest::newRow("numeric message")
        << QByteArray(R"({"event_id":"e","event_type":"t","occurred_at":"2026-01-05T08:30:00Z","message":1})") << false;
    QTest::newRow("data a list")
        << QByteArray(R"({"event_id":"e","event_type":"t","occurred_at":"2026-01-05T08:30:00Z","data":[]})") << false;
  }

  void unreadableHeadersFail() {
    QFETCH(QByteArray, json);
    QFETCH(bool, formatError);
    // The macro needs the exception type at compile time, so the row's flag has to choose between
    // two calls.
    if (formatError) {
      QVERIFY_THROWS_EXCEPTION(FormatException, ChatRealtimeEventEnvelope::fromJson(object(json)));
    } else {
      QVERIFY_THROWS_EXCEPTION(TypeError, ChatRealtimeEventEnvelope::fromJson(object(json)));
    }
  }

  // Each fields text is put in front of kCreatedBase, so it must end in a comma. The base has no
  // content, so rows that should read have to supply it.
  void messageCreated_data() {
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("messageId");  // empty: the accessor yields none
    QTest::addColumn<QString>("clientId");
    // Both ids are trimmed before they are compared, so "m1" and " m1 " agree. With no
    // client_message_id in the payload, the client id takes the message id.
    QTest::newRow("same id twice") << QByteArray(R"("id":"m1","message_id":" m1 ","content":"x",)")
                                   << QStringLiteral("m1") << QStringLiteral("m1");
    // Two different ids make the payload unreadable; neither is preferred over the other.
    QTest::newRow("conflicting ids") << QByteArray(R"("id":"m1","message_id":"m2","content":"x",)") << QString()
                                     << QString();
    QTest::newRow("only message_id") << QByteArray(R"("message_id":"m2","content":"x",)") << QStringLiteral("m2")
                                     << QStringLiteral("m2");
    QTest::newRow("client id trimmed") << QByteArray(R"("id":"m1","client_message_id":"  k1 ","content":"x",)")
                                       << QStringLiteral("m1") << QStringLiteral("k1");
    // Null is not the same as absent here: an absent client_message_id falls back to the message
    // id, but one that is present must be a string.
    QTest::newRow("client id null") << QByteArray(R"("id":"m1","client_message_id":null,"content":"x",)") << QString()
                                    << QString();
    QTest::newRow("client id number") << QByteArray(R"("id":"m1","client_message_id":5,"content":"x",)") << QString()
                                      << QString();
    QTest::newRow("no id") << QByteArray(R"("client_message_id":"k1","content":"x",)") << QString() << QString();
    QTest::newRow("content number") << QByteArray(R"("id":"m1","content":5,)") << QString() << QString();
    // A whole number written as a real is still refused, so the parser has to keep 3 and 3.0
    // apart.
    QTest::newRow("sequence 3.0") << QByteArray(R"("id":"m1","content":"x","conversation_seq":3.0,)") << QString()
                                  << QString();
    QTest::newRow("sequence text") << QByteArray(R"("id":"m1","content":"x","conversation_seq":"3",)") << QString()
                                   << QString();
    QTest::newRow("sync version 3.0") << QByteArray(R"("id":"m1","content":"x","sync_version":3.0,)") << QString()
                                      << QString();
    // For sync_version a null counts as absent, and the payload still reads.
    QTest::newRow("sync version null") << QByteArray(R"("id":"m1","content":"x","sync_version":null,)")
                                       << QStringLiteral("m1") << QStringLiteral("m1");
  }

  void messageCreated() {
    QFETCH(QByteArray, fields);
    QFETCH(QString, messageId);
    QFETCH(QString, clientId);
    const auto envelope = pushed(chat_event_types::kMessageCreated, "{" + fields + kCreatedBase + "}");
    const auto payload = envelope.messageCreated();
    // The envelope stays valid whatever its payload.
    QCOMPARE(envelope.eventType(), QStringLiteral("message.created"));
    QCOMPARE(payload.has_value(), !messageId.isEmpty());
    // Rows that expect none end here; the lines below would dereference an empty optional.
    if (!payload) return;
    QCOMPARE(payload->messageId, messageId);
    QCOMPARE(payload->clientMessageId, clientId);
  }

  // Puts the optional fields into one payload to check how each is converted, then checks that an
  // unreadable time spoils the whole payload.
  void messageCreatedFields() {
    const auto created =
        pushed(chat_event_types::kMessageCreated,
               "{" +
                   QByteArray(R"("id":"m1","content":"   ","conversation_seq":7,"sync_version":12,"task_id":" t ",)"
                              R"("metadata":{"agent":{}},"attachments":[{"attachment_id":"a"},1],)") +
                   kCreatedBase + "}")
            .messageCreated();
    // A failed QVERIFY returns from the slot, so the dereferences below run only when there is a
    // value.
    QVERIFY(created.has_value());
    // Content of three spaces is trimmed to an empty string and accepted; only absent or
    // non-string content makes the payload unreadable. An absent avatar URL also reads as an empty
    // string.
    QCOMPARE(created->content, QString());
    QCOMPARE(created->avatarUrl, QString());
    QCOMPARE(created->conversationSeq, std::optional<qint64>(7));
    QCOMPARE(created->syncVersion, std::optional<qint64>(12));
    QCOMPARE(created->taskId, std::optional(QStringLiteral("t")));
    // The base time ends in .000001, so the remainder within the second is 1 microsecond. A reader
    // that cut to milliseconds would give 0.
    QCOMPARE(created->createdAt.microsSinceEpoch() % 1000000, 1);
    // The list holds one object and the number 1; the entry that is not an object is dropped and
    // the payload still reads.
    QCOMPARE(created->attachments.size(), 1);
    QVERIFY(created->metadata->contains(QStringLiteral("agent")));
    // Written out in full because kCreatedBase already has a valid created_at and comes last in
    // the joined text, so a bad time placed before it would only be a repeated key.
    const QByteArray badTime = R"({"id":"m1","content":"x","conversation_id":"c1","sender_type":"user",)"
                               R"("content_type":"text","status":"sent","created_at":"later"})";
    QVERIFY(!pushed(chat_event_types::kMessageCreated, badTime).messageCreated());
  }

  // None of the rows has content, yet the first three report something else. This pins the order
  // of the checks: identity, client identity and sync_version come before the general payload
  // check.
  void messageCreatedFailureTexts_data() {
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("failure");
    QTest::newRow("conflict") << QByteArray(R"("id":"a","message_id":"b",)")
                              << QStringLiteral("Conflicting message.created identity");
    QTest::newRow("client identity") << QByteArray(R"("id":"a","client_message_id":null,)")
                                     << QStringLiteral("Invalid message.created client identity");
    QTest::newRow("sync version") << QByteArray(R"("id":"a","sync_version":"1",)")
                                  << QStringLiteral("sync_version must be an integer");
    QTest::newRow("missing content") << QByteArray(R"("id":"a",)") << QStringLiteral("Invalid message.created payload");
  }

  void messageCreatedFailureTexts() {
    QFETCH(QByteArray, fields);
    QFETCH(QString, failure);
    // Calls the reader directly, since the accessor would reduce the exception to an empty
    // optional. QFAIL is reached only if the payload reads.
    try {
      MessageCreatedEventData::fromJson(object("{" + fields + kCreatedBase + "}"));
      QFAIL("read");
    } catch (const FormatException& error) {
      QCOMPARE(error.message(), failure);
    }
  }

  // A status update needs a status and at least one of the two ids. Unlike message.created, it
  // does not copy the message id into an absent client id.
  void messageStatusUpdated_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<bool>("reads");
    // A null id lets message_id take its place, giving "m2", while the client id stays none.
    QTest::newRow("id null, message_id set")
        << QByteArray(R"({"conversation_id":"c","id":null,"message_id":"m2","status":"failed"})")
        << QStringLiteral("m2") << QString() << true;
    QTest::newRow("only the client id") << QByteArray(
                                               R"({"conversation_id":"c","client_message_id":"k","status":"sent"})")
                                        << QString() << QStringLiteral("k") << true;
    QTest::newRow("neither id") << QByteArray(R"({"conversation_id":"c","status":"sent"})") << QString() << QString()
                                << false;
    QTest::newRow("no status") << QByteArray(R"({"conversation_id":"c","id":"m"})") << QString() << QString() << false;
  }

  void messageStatusUpdated() {
    QFETCH(QByteArray, data);
    QFETCH(QString, messageId);
    QFETCH(QString, clientId);
    QFETCH(bool, reads);
    const auto payload = pushed(chat_event_types::kMessageStatusUpdated, data).messageStatusUpdated();
    QCOMPARE(payload.has_value(), reads);
    if (!payload) return;
    // value_or turns none into an empty string, so the table can use an empty column for an id
    // that is not there.
    QCOMPARE(payload->messageId.value_or(QString()), messageId);
    QCOMPARE(payload->clientMessageId.value_or(QString()), clientId);
  }

  void agentReplyDelta() {
    // The braces are left out so that each check can append its own fields and close the object.
    const QByteArray base = R"("conversation_id":"c","task_id":"t","reply_type":"final","stream_phase":"delta")";
    const auto real = pushed(chat_event_types::kAgentReplyDelta,
                             "{" + base + R"(,"sequence":3.7,"delta_text":" a","tool_call":{"name":"x"}})")
                          .agentReplyDelta();
    QVERIFY(real.has_value());
    // The sequence takes any JSON number and drops the fraction, so 3.7 becomes 3. This is looser
    // than conversation_seq in message.created, which refuses even 3.0.
    QCOMPARE(real->sequence, 3);
    // Delta text keeps its leading space; trimming it would run words together when the pieces are
    // joined.
    QCOMPARE(real->deltaText, std::optional(QStringLiteral(" a")));
    QVERIFY(!real->accumulatedText);
    QVERIFY(real->toolCall.has_value());
    // A sequence given as text is not converted, and a delta_text of the wrong type fails the
    // whole payload instead of reading as none.
    QVERIFY(!pushed(chat_event_types::kAgentReplyDelta, "{" + base + R"(,"sequence":"3"})").agentReplyDelta());
    QVERIFY(
        !pushed(chat_event_types::kAgentReplyDelta, "{" + base + R"(,"sequence":3,"delta_text":1})").agentReplyDelta());
  }

  void agentTaskUpdated() {
    const QByteArray base = R"("task_id":"t","conversation_id":"c","status":"processing")";
    // List fields are read leniently: questions is a string and becomes an empty list, and options
    // loses the 2 and keeps its one object.
    const auto plain = pushed(chat_event_types::kAgentTaskUpdated,
                              "{" + base + R"(,"questions":"why","options":[{"a":1},2],"type":"queued"})")
                           .agentTaskUpdated();
    QVERIFY(plain.has_value());
    QVERIFY(plain->questions.isEmpty());
    QCOMPARE(plain->options.size(), 1);
    QVERIFY(!plain->agent);
    QCOMPARE(plain->type, std::optional(QStringLiteral("queued")));
    const auto withAgent =
        pushed(chat_event_types::kAgentTaskUpdated, "{" + base + R"(,"agent":{"id":"a1","display_name":"助手"}})")
            .agentTaskUpdated();
    QVERIFY(withAgent && withAgent->agent);
    QCOMPARE(withAgent->agent->avatarUrl, QString());
    QCOMPARE(withAgent->agent->displayName, std::optional(QStringLiteral("助手")));
    // Single values are strict: a numeric title, an agent that is not an object, or no
    // conversation_id each make the payload unreadable.
    QVERIFY(!pushed(chat_event_types::kAgentTaskUpdated, "{" + base + R"(,"title":5})").agentTaskUpdated());
    QVERIFY(!pushed(chat_event_types::kAgentTaskUpdated, "{" + base + R"(,"agent":"a1"})").agentTaskUpdated());
    QVERIFY(!pushed(chat_event_types::kAgentTaskUpdated, R"({"task_id":"t","status":"queued"})").agentTaskUpdated());
  }

  void systemNotice() {
    // The blank id in recipient_agent is passed over and its connection_id, trimmed to "ag7", is
    // used. The text "true" counts as true for is_self, and the numeric conversation_id reads as
    // none without failing the notice.
    const auto notice = pushed(chat_event_types::kSystemNotice,
                               R"({"type":" friend_removed ","recipient_agent":{"id":"  ","connection_id":" ag7 "},)"
                               R"("is_self":"true","conversation_id":7})")
                            .systemNotice();
    QVERIFY(notice.has_value());
    QCOMPARE(notice->type, QStringLiteral("friend_removed"));
    QCOMPARE(notice->agentConnectionId, std::optional(QStringLiteral("ag7")));
    QVERIFY(notice->isSelf);
    QVERIFY(!notice->conversationId);
    // When both are present, the top-level agent_connection_id wins over the one nested in
    // recipient_agent.
    const auto direct =
        pushed(chat_event_types::kSystemNotice, R"({"agent_connection_id":"ag1","recipient_agent":{"id":"ag2"}})")
            .systemNotice();
    QCOMPARE(direct->agentConnectionId, std::optional(QStringLiteral("ag1")));
    // Even an empty object reads as a notice, with an empty type, so the result can be
    // dereferenced straight away.
    QCOMPARE(pushed(chat_event_types::kSystemNotice, "{}").systemNotice()->type, QString());
  }

  void presenceAndPairing() {
    const auto presence = pushed(chat_event_types::kPresenceUpdated,
                                 R"({"user_id":"u","subject_type":"agent","subject_id":"a","presence":"online",)"
                                 R"("conversation_ids":["c1"," ",3]})")
                              .presenceUpdated();
    QVERIFY(presence.has_value());
    // The blank entry and the number 3 are dropped from the list, leaving "c1".
    QCOMPARE(presence->conversationIds, QStringList{QStringLiteral("c1")});
    QVERIFY(!pushed(chat_event_types::kPresenceUpdated, R"({"user_id":"u","subject_type":"agent","presence":"on"})")
                 .presenceUpdated());
    try {
      PresenceUpdatedEventData::fromJson(JsonObject());
      QFAIL("read");
    } catch (const FormatException& error) {
      QCOMPARE(error.message(), QStringLiteral("Invalid presence.updated payload"));
    }
    // The status is trimmed but keeps its capital letter, so code that compares it has to deal
    // with case. A blank pairing_id reads as none.
    const auto pairing = pushed(chat_event_types::kPluginPairingUpdated, R"({"status":" Success ","pairing_id":" "})")
                             .pluginPairingUpdated();
    QVERIFY(pairing.has_value());
    QCOMPARE(pairing->status, QStringLiteral("Success"));
    QVERIFY(!pairing->pairingId);
  }

  void agentRelationshipUpdated() {
    // The revision may arrive as text: "7" becomes 7. With no relationship id in the payload, the
    // field is an empty string.
    const auto updated = pushed(chat_event_types::kAgentRelationshipUpdated,
                                R"({"agent_connection_id":"a","revision":"7","occurred_at":"2026-01-05T08:30:00Z"})")
                             .agentRelationshipUpdated();
    QVERIFY(updated.has_value());
    QCOMPARE(updated->revision, 7);
    QCOMPARE(updated->relationshipId, QString());
    // The first payload has no occurred_at and the second has one that does not parse; both yield
    // none.
    QVERIFY(!pushed(chat_event_types::kAgentRelationshipUpdated, R"({"agent_connection_id":"a"})")
                 .agentRelationshipUpdated());
    QVERIFY(
        !pushed(chat_event_types::kAgentRelationshipUpdated, R"({"occurred_at":"soon"})").agentRelationshipUpdated());
  }

  void messageForwardResult() {
    // The total may be written as a real, so 2.0 reads as 2. The target lists are optional, and
    // one that is absent comes back empty.
    const QByteArray base = R"("client_message_id":"k","mode":"merged","total_targets":2.0)";
    const auto result =
        pushed(chat_event_types::kMessageForwardResult,
               "{" + base + R"(,"failed_targets":[{"conversation_id":"c2","code":"X","message":"no"}]})")
            .messageForwardResult();
    QVERIFY(result.has_value());
    QCOMPARE(result->totalTargets, 2);
    QVERIFY(result->succeededTargets.isEmpty());
    QCOMPARE(result->failedTargets.size(), 1);
    const auto succeeded =
        pushed(chat_event_types::kMessageForwardResult,
               "{" + base + R"(,"succeeded_targets":[{"conversation_id":"c1","message_ids":["m1"]}]})")
            .messageForwardResult();
    // value(0) gives a default entry when the list is empty, so an absent target shows up as a
    // failed comparison and not as an access past the end.
    QCOMPARE(succeeded->succeededTargets.value(0).messageIds, QStringList{QStringLiteral("m1")});
    // Each payload has one flaw: a failed target without its message, an entry that is not an
    // object, an object in place of the list, and a message id that is not a string. One bad entry
    // fails the whole result, whereas message.created just drops bad attachments.
    const QByteArray broken[] = {
        "{" + base + R"(,"failed_targets":[{"conversation_id":"c2","code":"X"}]})",
        "{" + base + R"(,"succeeded_targets":[1]})",
        "{" + base + R"(,"succeeded_targets":{}})",
        "{" + base + R"(,"succeeded_targets":[{"conversation_id":"c1","message_ids":[1]}]})",
    };
    for (const QByteArray& data : broken) {
      // The loop shares one check, so the payload is printed to tell which of them was read.
      QVERIFY2(!pushed(chat_event_types::kMessageForwardResult, data).messageForwardResult(), data.constData());
    }
  }

  void notificationCreated() {
    const auto created = pushed(chat_event_types::kNotificationCreated,
                                R"({"notification_id":"n","type":"friend","created_at":"2026-01-05T08:30:00Z",)"
                                R"("read":false,"actions":["open"],"jump_target":{"route":"/x"}})")
                             .notificationCreated();
    QVERIFY(created.has_value());
    // A false that was sent stays distinct from no value at all, which the optional would show as
    // none.
    QCOMPARE(created->read, std::optional(false));
    QCOMPARE(created->actions, QStringList{QStringLiteral("open")});
    QVERIFY(created->createdAt.has_value());
    // Each of these payloads has the required ids and one optional field that does not read: a bad
    // time, text in place of a boolean, and a number among the actions. An optional field may be
    // left out but not malformed.
    QVERIFY(!pushed(chat_event_types::kNotificationCreated, R"({"notification_id":"n","type":"f","created_at":"x"})")
                 .notificationCreated());
    QVERIFY(!pushed(chat_event_types::kNotificationCreated, R"({"notification_id":"n","type":"f","read":"yes"})")
                 .notificationCreated());
    QVERIFY(!pushed(chat_event_types::kNotificationCreated, R"({"notification_id":"n","type":"f","actions":[1]})")
                 .notificationCreated());
  }

  void conversationUpdated() {
    const QByteArray data = R"({"conversation_id":"c","type":"dm","last_message_id":"m",)"
                            R"("last_message_at":"2026-01-05T08:30:00.000001Z"})";
    const auto updated = pushed(chat_event_types::kConversationUpdated, data).conversationUpdated();
    QVERIFY(updated.has_value());
    // The input is also the expected output, so this covers the key order, the microseconds and
    // that no extra keys are written.
    QCOMPARE(toJsonText(updated->toJson()), data);
    QVERIFY(
        !pushed(chat_event_types::kConversationUpdated, R"({"conversation_id":"c","type":"dm","last_message_id":"m"})")
             .conversationUpdated());
  }

  // An accessor of another type yields none, even for a payload that would read.
  void accessorsMatchTheTypeExactly() {
    // One payload is used for all the types below. It reads under the exact type, which shows that
    // the earlier refusals come from a difference in case or a trailing space in the type, not
    // from the data.
    const QByteArray notice = R"({"type":"friend_removed"})";
    QVERIFY(!pushed(chat_event_types::kMessageCreated, notice).systemNotice());
    QVERIFY(!pushed(QLatin1StringView("System.notice"), notice).systemNotice());
    QVERIFY(!pushed(QLatin1StringView("system.notice "), notice).systemNotice());
    QVERIFY(pushed(chat_event_types::kSystemNotice, notice).systemNotice());
    QVERIFY(!pushed(chat_event_types::kNotificationViewUpdated, notice).notificationCreated());
  }
};

// Generates a main() with a QCoreApplication and no GUI. The .moc file is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code compiled in the same
// unit.
QTEST_GUILESS_MAIN(ChatRealtimeEventEnvelopeTest)
#include "tst_chat_realtime_event_envelope.moc"
