/*
 * Checks how notification pages, single notifications and small request and response bodies are
 * read from JSON and written back. Most cases start from a valid item and a valid set of page
 * fields, replace one piece of the text and parse the result, so a failure can be traced to that
 * one change. The expected exception type matters as much as the failure: broken envelopes and
 * page fields are format errors, while missing or mistyped keys of an item are type errors.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/notifications/model/notifications_envelope.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// Parses with the project's own JSON reader, which keeps 3 and 3.0 apart; the view version case
// below depends on that.
JsonObject object(const QByteArray& text) { return parseJsonText(text).toObject(); }

// A notification with just its required keys. Tests edit it by text replacement, which changes
// every match, so it must keep a single closing brace: replacing "}" is how further keys are
// added.
const QByteArray kItem =
    R"({"id":"n1","type":"friend_request","title":"t","body":"b","read":false,"created_at":"2026-01-05T08:30:00+08:00"})";

// Splices the pieces in as raw text without checking them, so a caller can pass "{}" or "[1]" as
// items to build a malformed page.
QByteArray page(const QByteArray& fields, const QByteArray& items = "[" + kItem + "]") {
  return R"({"code":0,"message":"ok","data":{"items":)" + items + "," + fields + "}}";
}

// The token has a space at each end on purpose, to show whether reading trims it.
const QByteArray kFields =
    R"("page":1,"limit":20,"total":1,"total_pages":1,"unread_count":1,"view_version":3,"read_through":" rt ")";

// Returns the message of the expected exception. Any unrelated exception type is not caught and
// fails the test, so the helper checks the type as well as the text.
template <typename Exception>
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

}  // namespace

class NotificationsWireTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsAPageKeepingTheTokenUntrimmed() {
    const NotificationsEnvelope envelope = NotificationsEnvelope::fromJson(object(page(kFields)));
    QCOMPARE(envelope.items.size(), 1);
    QCOMPARE(envelope.readThrough, QStringLiteral(" rt "));
    QCOMPARE(envelope.viewVersion, 3);
    // Page 1 of 1 leaves nothing to load.
    QVERIFY(!envelope.hasMore());
    // The offset is honoured: 08:30 at +08:00 is 00:30 UTC.
    QCOMPARE(envelope.items[0].createdAt.toIso8601(), QStringLiteral("2026-01-05T00:30:00.000Z"));
  }

  // "created_at" keeps the offset its text carried besides the moment, and writes it back; what is stored today
  // ("Z" texts, local times) reads and writes as before.
  void createdAtKeepsItsOffset_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("written");
    QTest::newRow("+08:00") << u"2026-01-05T08:30:00+08:00"_s << u"2026-01-05T00:30:00.000Z"_s << 28800
                            << u"2026-01-05T08:30:00.000+08:00"_s;
    // 21:15 plus 5:30 is 02:45 on the next day, so the UTC date differs from the written one; the
    // milliseconds survive both ways.
    QTest::newRow("-05:30 over midnight") << u"2026-01-04T21:15:00.250-05:30"_s << u"2026-01-05T02:45:00.250Z"_s
                                          << -19800 << u"2026-01-04T21:15:00.250-05:30"_s;
    // Short forms are accepted but not reproduced: missing seconds, "+0800" and "+08" are all
    // written in the full form with milliseconds and "+08:00".
    QTest::newRow("+0800") << u"2026-01-05T08:30+0800"_s << u"2026-01-05T00:30:00.000Z"_s << 28800
                           << u"2026-01-05T08:30:00.000+08:00"_s;
    QTest::newRow("+08") << u"2026-01-05 08:30:00 +08"_s << u"2026-01-05T00:30:00.000Z"_s << 28800
                         << u"2026-01-05T08:30:00.000+08:00"_s;
    // Offset 0 is a known offset, not an absent one, and it is written as "Z" rather than
    // "+00:00".
    QTest::newRow("stored Z") << u"2026-01-05T00:30:00.000Z"_s << u"2026-01-05T00:30:00.000Z"_s << 0
                              << u"2026-01-05T00:30:00.000Z"_s;
  }
  void createdAtKeepsItsOffset() {
    QFETCH(QString, text);
    QFETCH(QString, utc);
    QFETCH(int, offset);
    QFETCH(QString, written);
    const NotificationDto dto =
        NotificationDto::fromJson(object(QByteArray(kItem).replace("2026-01-05T08:30:00+08:00", text.toUtf8())));
    QCOMPARE(dto.createdAt.toUtc().toIso8601(), utc);
    QCOMPARE(dto.createdAtUtcOffsetSeconds, std::optional<int>(offset));
    QCOMPARE(dto.toJson().value(QLatin1StringView("created_at")).toString(), written);
    // What was written must read back as an equal value, so storing a notification and loading it
    // again changes nothing.
    QCOMPARE(NotificationDto::fromJson(dto.toJson()), dto);
  }

  // A time without a zone is a local time and stays one.
  void createdAtWithoutAZoneStaysLocal() {
    const NotificationDto dto = NotificationDto::fromJson(
        object(QByteArray(kItem).replace("2026-01-05T08:30:00+08:00", "2026-01-05T08:30:00")));
    QVERIFY(!dto.createdAt.isUtc());
    // No value at all is what tells a local time from a "Z" time, whose offset is 0. On writing,
    // no zone may be added, because that would fix the moment to one zone.
    QVERIFY(!dto.createdAtUtcOffsetSeconds);
    QCOMPARE(dto.toJson().value(QLatin1StringView("created_at")).toString(), u"2026-01-05T08:30:00.000"_s);
  }

  // The first rows break the envelope, the next ones the shape of the page, the last ones single
  // fields, and only these name the field in the message.
  void malformedPagesAreFormatErrors_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("code not integer") << QByteArray(R"({"code":"0","message":"ok","data":{}})")
                                      << "Invalid notifications envelope";
    QTest::newRow("message missing") << QByteArray(R"({"code":0,"data":{}})") << "Invalid notifications envelope";
    QTest::newRow("data not object") << QByteArray(R"({"code":0,"message":"ok","data":[]})")
                                     << "Notifications data must be an object";
    QTest::newRow("items not list") << page(kFields, "{}") << "Invalid notifications page";
    // Spaces around a token are kept, but a token of nothing except spaces is refused.
    QTest::newRow("blank token") << page(QByteArray(kFields).replace("\" rt \"", "\"  \""))
                                 << "Invalid notifications page";
    QTest::newRow("item not object") << page(kFields, "[1]") << "Invalid notification item";
    // The quotes in the search text matter: "total" with both quotes does not match inside
    // "total_pages", so only the one field is removed.
    QTest::newRow("no total") << page(QByteArray(kFields).replace("\"total\":1,", ""))
                              << "Invalid notifications field: total";
    // Pages count from 1, so 0 is out of range, whereas a count such as unread_count may be 0 but
    // not negative.
    QTest::newRow("page 0") << page(QByteArray(kFields).replace("\"page\":1", "\"page\":0"))
                            << "Invalid notifications field: page";
    QTest::newRow("negative unread") << page(QByteArray(kFields).replace("\"unread_count\":1", "\"unread_count\":-1"))
                                     << "Invalid notifications field: unread_count";
    // A real number is refused even when its value is whole; the basic response further down is
    // more lenient.
    QTest::newRow("real view version") << page(
                                              QByteArray(kFields).replace("\"view_version\":3", "\"view_version\":3.0"))
                                       << "Invalid notifications field: view_version";
  }
  void malformedPagesAreFormatErrors() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QCOMPARE(failureOf<FormatException>([&] { NotificationsEnvelope::fromJson(object(json)); }), message);
  }

  // With a code other than 0 the data is not looked at. The item 1 would otherwise be a format
  // error, and page 7 would replace the default 1. Totals stay unset instead of becoming 0.
  void failedEnvelopeIgnoresItsData() {
    const NotificationsEnvelope envelope =
        NotificationsEnvelope::fromJson(object(R"({"code":2049,"message":"旧","data":{"items":[1],"page":7}})"));
    QCOMPARE(envelope.code, 2049);
    QCOMPARE(envelope.message, QStringLiteral("旧"));
    QVERIFY(envelope.items.isEmpty());
    QCOMPARE(envelope.page, 1);
    QCOMPARE(envelope.limit, 20);
    QVERIFY(!envelope.total && !envelope.totalPages);
    QCOMPARE(envelope.readThrough, QString());
  }

  void notificationDefaultsAndStrictness() {
    // Metadata that is not an object is read as empty instead of being refused, unlike the
    // required keys. A target counts as available unless the JSON says otherwise.
    const NotificationDto dto =
        NotificationDto::fromJson(object(QByteArray(kItem).replace("}", R"(,"metadata":"x"})")));
    QVERIFY(dto.actions.isEmpty());
    QVERIFY(dto.targetAvailable);
    QVERIFY(dto.metadata.isEmpty());
    QVERIFY(!dto.friendRequest && !dto.sourceType && !dto.targetRoute);

    // Missing or mistyped required keys are type errors; an unreadable time is a format error.
    QVERIFY(failureOf<TypeError>([] { NotificationDto::fromJson(object(R"({"id":"n1"})")); }) != u"<no failure>"_s);
    // The number 0 is not taken for false.
    QVERIFY(failureOf<TypeError>([] {
              NotificationDto::fromJson(object(QByteArray(kItem).replace("\"read\":false", "\"read\":0")));
            }) != u"<no failure>"_s);
    // An optional object may be missing, but once present it must be complete: one with only a
    // request id is refused.
    QVERIFY(failureOf<TypeError>([] {
              NotificationDto::fromJson(
                  object(QByteArray(kItem).replace("}", R"(,"friend_request":{"request_id":"r"}})")));
            }) != u"<no failure>"_s);
    QVERIFY(failureOf<FormatException>([] {
              NotificationDto::fromJson(object(QByteArray(kItem).replace("2026-01-05T08:30:00+08:00", "yesterday")));
            }).startsWith(u"Invalid date format"_s));
  }

  void successfulEnvelopeRoundTrips() {
    // Has every optional key set, nested metadata with a real number and a null, and explicit
    // nulls inside the friend request, so the round trip covers values that are easily lost.
    const QByteArray full = R"({"id":"n2","type":"friend_request","title":"林夏","body":"请求","read":true,
        "actions":["accept","reject"],"target_route":"/friends","created_at":"2026-01-05T08:30:00.000Z",
        "source_type":"friend_request","source_id":"fr-1","target_available":false,
        "target_unavailable_reason":"gone","metadata":{"k":{"n":[1,2.5,null]}},
        "friend_request":{"request_id":"fr-1","conversation_id":null,"status":"pending",
        "from_user":{"id":"u1","display_name":"林夏","nickname":null,"email":"a@b.c","phone":null,"avatar_url":null}}})";
    // Both numbers are moved away from 1, so a field that is dropped or mixed up with its
    // neighbour while writing makes the envelopes differ.
    const NotificationsEnvelope envelope = NotificationsEnvelope::fromJson(object(page(
        QByteArray(kFields).replace("\"total\":1,", "\"total\":9,").replace("\"total_pages\":1", "\"total_pages\":2"),
        "[" + kItem + "," + full + "]")));
    const JsonObject written = envelope.toJson();
    QCOMPARE(NotificationsEnvelope::fromJson(written), envelope);
    // Compares the keys of the second item as an ordered list, so changing the order in which
    // toJson() adds them breaks the test.
    QCOMPARE(written.value(QLatin1StringView("data"))
                 .toObject()
                 .value(QLatin1StringView("items"))
                 .toArray()[1]
                 .toObject()
                 .keys(),
             QStringLiteral("id,type,title,body,read,actions,target_route,created_at,source_type,source_id,"
                            "target_available,target_unavailable_reason,metadata,friend_request")
                 .split(QLatin1Char(',')));
    // True because page 1 of 2 was read, although a total of 9 would fit into one page of 20.
    QVERIFY(envelope.hasMore());
  }

  void basicResponseTakesAnyNumber() {
    // Here 2049.0 is accepted as 2049, while the page envelope insists on integers; text is
    // refused in both.
    QCOMPARE(NotificationsBasicResponse::fromJson(object(R"({"code":2049.0,"message":"x"})")).code, 2049);
    QVERIFY(failureOf<TypeError>([] {
              NotificationsBasicResponse::fromJson(object(R"({"code":"0","message":"x"})"));
            }) != u"<no failure>"_s);
    // The token is sent back with its spaces, exactly as a page delivers it.
    QCOMPARE(toJsonText(ReadThroughNotificationsRequest{QStringLiteral(" t ")}.toJson()),
             QByteArray(R"({"read_through":" t "})"));
  }
};

// No GUI is needed. The moc include below belongs after the class because Q_OBJECT is used in a
// .cpp.
QTEST_GUILESS_MAIN(NotificationsWireTest)
#include "tst_notifications_wire.moc"
