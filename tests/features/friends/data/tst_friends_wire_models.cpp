/*
 * Feeds literal JSON bodies through the friends wire models' fromJson readers and checks the
 * values read, the defaults used or the exception thrown. A table test pairs a _data slot with the
 * slot of the same name, which Qt Test runs once per row, so column names and types must match the
 * QFETCH lines. Strictness differs by model: friendships and search results throw on a bad
 * required key, while agent summaries fall back to defaults. One test also sends models through
 * toJson, text and back, and compares them with the originals. Each test builds its own input, so
 * their order does not matter.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/friends/data/friends_contacts_snapshot.h"
#include "features/friends/data/friends_models.h"

using namespace tovan;

namespace {

// The view takes its length from the terminating zero and does not own the bytes, which suits the
// string literals passed here.
JsonObject object(const char* text) { return parseJsonText(QByteArrayView(text)).toObject(); }

// The raw literals join into one object, so the comma that ends the first piece is part of the
// JSON. It mixes a null email, a filled nickname and a filled remark, so the round trip meets both
// empty and set optional values.
const char* kFriendship =
    R"({"user_id":"u1","friend":{"id":"u2","display_name":"周以安","nickname":"以安","email":null},)"
    R"("conversation_id":"c-1","created_at":"2026-01-05T08:30:00Z","agents":[{"id":"a1"}],"remark":"安"})";

}  // namespace

class FriendsWireModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The paged reader: a bare list is the items, other data an empty page, non-object elements are skipped.
  void pagedDataShapes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");
    // The total is optional in the model; this column uses -1 for "absent", so no row may send -1
    // as a real total.
    QTest::addColumn<qint64>("total");
    // A fractional total is cut, not rounded: 7.9 reads as 7.
    QTest::newRow("object page") << QByteArray(
                                        R"({"data":{"items":[{"id":"r1","from_user_id":"a","to_user_id":"b",)"
                                        R"("message":"","status":"pending","created_at":"2026-01-01T00:00:00Z"}],)"
                                        R"("page":1,"limit":20,"total":7.9}})")
                                 << QStringList{QStringLiteral("r1")} << qint64(7);
    // Of four elements the number, the string and the null are passed over, which leaves r2. A
    // bare list has no paging keys, so the total stays absent.
    QTest::newRow("bare list, others skipped")
        << QByteArray(R"({"data":[1,"x",null,{"id":"r2","from_user_id":"a","to_user_id":"b","message":"",)"
                      R"("status":"pending","created_at":"2026-01-01T00:00:00Z"}]})")
        << QStringList{QStringLiteral("r2")} << qint64(-1);
    QTest::newRow("number") << QByteArray(R"({"data":3})") << QStringList{} << qint64(-1);
    QTest::newRow("no data") << QByteArray(R"({"code":0})") << QStringList{} << qint64(-1);
    // A null items value counts as an empty list.
    QTest::newRow("items null") << QByteArray(R"({"data":{"items":null}})") << QStringList{} << qint64(-1);
  }
  void pagedDataShapes() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);
    QFETCH(qint64, total);
    const FriendRequestsEnvelope envelope = FriendRequestsEnvelope::fromJson(parseJsonText(body).toObject());
    QStringList read;
    for (const FriendRequestDto& request : envelope.data.items) read << request.id;
    QCOMPARE(read, ids);
    QCOMPARE(envelope.data.total.value_or(-1), total);
    // Just the "no data" row sends a code; the others show that a missing code reads as 0.
    QCOMPARE(envelope.code, qint64(0));
  }

  // A required key missing or of the wrong type fails the whole answer, even inside one list element.
  void malformedAnswersFail_data() {
    QTest::addColumn<QByteArray>("body");
    // Selects the expected exception: true for FormatException, false for TypeError.
    QTest::addColumn<bool>("format");
    QTest::newRow("friendship without conversation_id")
        << QByteArray(R"({"data":[{"user_id":"u1","friend":{"id":"u2","display_name":"x"},)"
                      R"("created_at":"2026-01-01T00:00:00Z"}]})")
        << false;
    QTest::newRow("friend not an object")
        << QByteArray(R"({"data":[{"user_id":"u1","friend":"u2","conversation_id":"c",)"
                      R"("created_at":"2026-01-01T00:00:00Z"}]})")
        << false;
    // The nickname may be left out, but when present it has to be text; a number is not converted.
    QTest::newRow("nickname a number")
        << QByteArray(R"({"data":[{"user_id":"u1","friend":{"id":"u2","display_name":"x","nickname":3},)"
                      R"("conversation_id":"c","created_at":"2026-01-01T00:00:00Z"}]})")
        << false;
    // The value is text, so it passes the type check and fails only when read as a time, hence the
    // other exception.
    QTest::newRow("created_at unparsable")
        << QByteArray(R"({"data":[{"user_id":"u1","friend":{"id":"u2","display_name":"x"},)"
                      R"("conversation_id":"c","created_at":"yesterday"}]})")
        << true;
    QTest::newRow("items not a list") << QByteArray(R"({"data":{"items":{}}})") << false;
    // A number inside quotes is still text: "1" is not accepted as page 1.
    QTest::newRow("page not a number") << QByteArray(R"({"data":{"items":[],"page":"1"}})") << false;
    QTest::newRow("code not a number") << QByteArray(R"({"code":"0","data":[]})") << false;
  }
  void malformedAnswersFail() {
    QFETCH(QByteArray, body);
    QFETCH(bool, format);
    // Parsed outside the checks below, so an exception from the JSON parser itself cannot pass for
    // the one expected from the reader.
    const JsonObject json = parseJsonText(body).toObject();
    // The macro needs the exception type at compile time, so the column can only choose between
    // two calls.
    if (format) {
      QVERIFY_THROWS_EXCEPTION(FormatException, FriendshipsEnvelope::fromJson(json));
    } else {
      QVERIFY_THROWS_EXCEPTION(TypeError, FriendshipsEnvelope::fromJson(json));
    }
  }

  void searchResultNeedsItsFriendFlag() {
    // The flag has no default: a missing is_friend throws, and so does the text "true" in the next
    // check.
    QVERIFY_THROWS_EXCEPTION(TypeError,
                             SearchResultsEnvelope::fromJson(object(R"({"data":[{"id":"u2","display_name":"x"}]})")));
    QVERIFY_THROWS_EXCEPTION(TypeError, SearchResultsEnvelope::fromJson(
                                            object(R"({"data":[{"id":"u2","display_name":"x","is_friend":"true"}]})")));
    const SearchResultsEnvelope found =
        SearchResultsEnvelope::fromJson(object(R"({"data":[{"id":"u2","display_name":"x","is_friend":true}]})"));
    QVERIFY(found.data.items.first().isFriend);
  }

  // Agent summaries read every value leniently.
  void agentSummaryIsLenient() {
    // With no keys at all the reader still succeeds: presence becomes "offline", the text is empty
    // and the optional avatar has no value.
    const FriendAgentSummaryDto bare = FriendAgentSummaryDto::fromJson(JsonObject());
    QCOMPARE(bare.realtimePresence, QStringLiteral("offline"));
    QCOMPARE(bare.relationshipId, QString());
    QVERIFY(!bare.avatarUrl);
    QVERIFY(!bare.lastRejected);

    // Numbers and booleans turn into text where text is wanted: 42 gives "42", true gives "true"
    // and 1.5 gives "1.5". The flag works the other way: the text "true" does not set
    // last_rejected, the JSON value true does.
    const FriendAgentSummaryDto odd = FriendAgentSummaryDto::fromJson(
        object(R"({"id":42,"status":true,"remark":1.5,"last_rejected":"true","realtime_presence":null})"));
    QCOMPARE(odd.id, QStringLiteral("42"));
    QCOMPARE(odd.status, QStringLiteral("true"));
    QCOMPARE(odd.remark, std::optional<QString>(QStringLiteral("1.5")));
    QCOMPARE(odd.realtimePresence, QStringLiteral("offline"));
    QVERIFY(!odd.lastRejected);
    QVERIFY(FriendAgentSummaryDto::fromJson(object(R"({"last_rejected":true})")).lastRejected);
  }

  // What each envelope reads when a key is missing.
  void envelopeDefaults() {
    // Missing codes do not read alike: -1 for contact agents, 0 for the friendship list and the
    // single request. Sharing one default between these envelopes would break a check here.
    QCOMPARE(ContactAgentsEnvelope::fromJson(object(R"({"data":{}})")).code, qint64(-1));
    QCOMPARE(FriendshipsEnvelope::fromJson(object(R"({"data":[]})")).code, qint64(0));
    QCOMPARE(FriendRequestEnvelope::fromJson(object(R"({"data":null})")).code, qint64(0));
    // A list where one request is expected gives no request instead of an exception.
    QVERIFY(!FriendRequestEnvelope::fromJson(object(R"({"data":[]})")).data);
    QCOMPARE(FriendsBasicResponse::fromJson(object(R"({"code":0})")).message, QStringLiteral("成功"));
    // The default message applies to a missing key; a number that is present is turned into text.
    QCOMPARE(FriendsBasicResponse::fromJson(object(R"({"code":3,"message":12})")).message, QStringLiteral("12"));
    QCOMPARE(FriendsBasicResponse::fromJson(object(R"({"data":[1]})")).data, JsonObject());

    // The 7 among the own agents is skipped, so one agent is left, and a null list reads as empty.
    const ContactAgentsEnvelope agents = ContactAgentsEnvelope::fromJson(
        object(R"({"code":0,"data":{"own_agents":[{"id":"a1"},7],"added_agent_friends":null}})"));
    QCOMPARE(agents.data.ownAgents.size(), 1);
    QVERIFY(agents.data.addedAgentFriends.isEmpty());
    QVERIFY(ContactAgentsEnvelope::fromJson(object(R"({"code":0,"data":"x"})")).data.ownAgents.isEmpty());
    // The friendship envelope has no code; its data must be an object.
    QVERIFY_THROWS_EXCEPTION(TypeError, FriendshipEnvelope::fromJson(object(R"({"code":0,"data":null})")));
  }

  // A null agents value becomes an empty list, and a missing remark leaves the optional without a
  // value.
  void friendshipOptionalParts() {
    const FriendshipDto friendship = FriendshipDto::fromJson(
        object(R"({"user_id":"u1","friend":{"id":"u2","display_name":"x"},"conversation_id":"c",)"
               R"("created_at":"2026-01-01T00:00:00Z","agents":null})"));
    QVERIFY(friendship.agents.isEmpty());
    QVERIFY(!friendship.remark);
  }

  // The writers give back what the readers read: the contacts cache depends on it.
  void writersRoundTrip() {
    const FriendshipDto friendship = FriendshipDto::fromJson(object(kFriendship));
    // Going through text, not just through the object, also covers what serializing and parsing do
    // to the values.
    QCOMPARE(FriendshipDto::fromJson(parseJsonText(toJsonText(friendship.toJson())).toObject()), friendship);
    QCOMPARE(friendship.toJson().value(QLatin1StringView("remark")).toString(), QStringLiteral("安"));
    // kFriendship has no phone key, and looking it up in the written friend gives null.
    QVERIFY(friendship.friendUser.toJson().value(QLatin1StringView("phone")).isNull());

    FriendsContactsSnapshot snapshot;
    snapshot.friends = {friendship};
    // The avatar and the true last_rejected differ from the reader's defaults on purpose: a
    // default value would compare equal even if the writer dropped its key.
    snapshot.agentContacts = ContactAgentsDto::fromJson(object(
        R"({"own_agents":[{"id":"a1","avatar_url":"https://a.test/1.png"}],)"
        R"("added_agent_friends":[{"agent":{"id":"a2","last_rejected":true},"owner_user":{"id":"u3","display_name":"y"}}]})"));
    // Six fractional digits: a time kept in milliseconds would lose the final 456.
    snapshot.updatedAt = Instant::parse(QStringLiteral("2026-02-01T10:00:00.123456Z"));
    const QByteArray text = toJsonText(snapshot.toJson());
    // Looks at the text itself, because the comparison below would still pass if parsing the time
    // had already cut the digits on both sides.
    QVERIFY(text.contains(R"("updated_at":"2026-02-01T10:00:00.123456Z")"));
    QCOMPARE(FriendsContactsSnapshot::fromJson(parseJsonText(text).toObject()), snapshot);
  }

  // The stored snapshot's reader is strict.
  void storedSnapshotReaderIsStrict_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("friends not a list") << QByteArray(
        R"({"friends":{},"contact_agents":{},"updated_at":"2026-01-01T00:00:00Z"})");
    // Unlike the paged reader, which skips elements that are not objects, this one fails on the 1.
    QTest::newRow("friend not an object")
        << QByteArray(R"({"friends":[1],"contact_agents":{},"updated_at":"2026-01-01T00:00:00Z"})");
    QTest::newRow("agents missing") << QByteArray(R"({"friends":[],"updated_at":"2026-01-01T00:00:00Z"})");
    // A number fails as a wrong type before any time parsing, so TypeError is expected here too.
    QTest::newRow("time not a text") << QByteArray(R"({"friends":[],"contact_agents":{},"updated_at":5})");
  }
  void storedSnapshotReaderIsStrict() {
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(TypeError, FriendsContactsSnapshot::fromJson(parseJsonText(text).toObject()));
  }
};

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(FriendsWireModelsTest)
#include "tst_friends_wire_models.moc"
