/*
 * Checks Instant, a count of microseconds since 1970 with a flag for UTC or local time, on its way
 * from text to number and back. One table lists the ISO forms it accepts, a second the texts it
 * refuses, and a third the text it writes, which is then parsed again. Local rows rely on the time
 * zone that initTestCase sets before the other slots run. Many rows describe the same moment,
 * kMorning, so they differ only in how it is written.
 */
#include <QtTest>
#include <ctime>

#include "core/errors/format_exception.h"
#include "core/time/instant.h"

using tovan::FormatException;
using tovan::Instant;

namespace {
// Instants count in microseconds, so the second counts below are multiplied by this. Being qint64,
// it keeps the products in 64 bits.
constexpr qint64 kSecond = 1'000'000;
// 2026-01-05T08:30:00Z
constexpr qint64 kMorning = 1767601800LL * kSecond;
}  // namespace

class InstantTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Local time is fixed at UTC+8 without daylight saving, so local readings are exact.
    qputenv("TZ", "CST-8");
    // A POSIX TZ value counts hours west of UTC, so -8 means 8 hours east and 08:30 UTC reads as
    // 16:30. tzset makes the C library take up the changed variable.
    tzset();
  }

  void parsesIsoForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<bool>("utc");
    QTest::newRow("Z with millis") << QStringLiteral("2026-01-05T08:30:00.000Z") << kMorning << true;
    QTest::newRow("micros") << QStringLiteral("2026-01-05T08:30:00.123456Z") << kMorning + 123456 << true;
    QTest::newRow("nanos truncated") << QStringLiteral("2026-01-05T08:30:00.1234569Z") << kMorning + 123456 << true;
    // A 64-bit integer holds about 19 digits, so the fraction cannot be read as one number. Digits
    // after the sixth are dropped without rounding: 1234569... gives 123456.
    QTest::newRow("forty fraction digits")
        << QStringLiteral("2026-01-05T08:30:00.1234569999999999999999999999999999999999Z") << kMorning + 123456 << true;
    QTest::newRow("comma fraction") << QStringLiteral("2026-01-05T08:30:00,5Z") << kMorning + 500000 << true;
    // The offset is subtracted to reach UTC: 16:30 at +08:00 and 03:30 at -05:00 are both 08:30.
    // The result counts as UTC, and the offset itself is not kept.
    QTest::newRow("offset") << QStringLiteral("2026-01-05T16:30:00+08:00") << kMorning << true;
    QTest::newRow("negative offset no colon") << QStringLiteral("2026-01-05T03:30:00-0500") << kMorning << true;
    QTest::newRow("offset hours only") << QStringLiteral("2026-01-05T10:30:00+02") << kMorning << true;
    QTest::newRow("lower-case z") << QStringLiteral("2026-01-05T08:30:00z") << kMorning << true;
    QTest::newRow("space separators") << QStringLiteral("2026-01-05 08:30:00 Z") << kMorning << true;
    QTest::newRow("no seconds") << QStringLiteral("2026-01-05T08:30Z") << kMorning << true;
    QTest::newRow("basic format") << QStringLiteral("20260105T083000Z") << kMorning << true;
    QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00Z") << 1709164800LL * kSecond << true;
    // Before 1970 the fraction still counts forwards: -1 second plus 999,999 microseconds gives
    // -1.
    QTest::newRow("before the epoch") << QStringLiteral("1969-12-31T23:59:59.999999Z") << qint64(-1) << true;
    // A year past 9999 is written with a sign and six digits.
    QTest::newRow("six-digit year") << QStringLiteral("+010000-01-01T00:00:00Z") << 253402300800LL * kSecond << true;
    QTest::newRow("local, no zone") << QStringLiteral("2026-01-05T16:30:00") << kMorning << false;
    // A date alone means local midnight, which is 16 * 3600 + 1800 = 59,400 seconds before 16:30.
    QTest::newRow("local date only") << QStringLiteral("2026-01-05") << kMorning - (16 * 3600 + 1800) * kSecond
                                     << false;
  }

  void parsesIsoForms() {
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    QFETCH(bool, utc);
    const auto instant = Instant::tryParse(text);
    QVERIFY(instant.has_value());
    QCOMPARE(instant->microsSinceEpoch(), micros);
    QCOMPARE(instant->isUtc(), utc);
  }

  void rejectsInvalidText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("words") << QStringLiteral("yesterday");
    QTest::newRow("month 13") << QStringLiteral("2026-13-01T00:00:00Z");
    // Impossible dates are refused, not carried over: this does not become 2 March.
    QTest::newRow("30 February") << QStringLiteral("2026-02-30T00:00:00Z");
    QTest::newRow("29 February of a common year") << QStringLiteral("2025-02-29T00:00:00Z");
    QTest::newRow("hour 24") << QStringLiteral("2026-01-05T24:00:00Z");
    QTest::newRow("second 60") << QStringLiteral("2026-01-05T23:59:60Z");
    QTest::newRow("empty fraction") << QStringLiteral("2026-01-05T08:30:00.Z");
    QTest::newRow("trailing text") << QStringLiteral("2026-01-05T08:30:00Zx");
    QTest::newRow("surrounding blanks") << QStringLiteral(" 2026-01-05T08:30:00Z");
    QTest::newRow("bad offset") << QStringLiteral("2026-01-05T08:30:00+25:00");
    // A zone is accepted only after a time.
    QTest::newRow("zone without time") << QStringLiteral("2026-01-05Z");
    QTest::newRow("short year") << QStringLiteral("26-01-05");
    // Every field needs all its digits. A single 3 could be minute 3 or the start of 30, so it is
    // refused rather than guessed.
    QTest::newRow("one minute digit") << QStringLiteral("2026-01-05T08:3");
    QTest::newRow("one minute digit, zone") << QStringLiteral("2026-01-05T08:3Z");
    QTest::newRow("one minute digit, no colon") << QStringLiteral("2026-01-05T083");
    QTest::newRow("one second digit") << QStringLiteral("2026-01-05T08:30:0Z");
    QTest::newRow("one hour digit") << QStringLiteral("2026-01-05T8:30Z");
    QTest::newRow("dangling minute colon") << QStringLiteral("2026-01-05T08:");
    QTest::newRow("one offset minute digit") << QStringLiteral("2026-01-05T08:30:00+08:3");
    QTest::newRow("one offset hour digit") << QStringLiteral("2026-01-05T08:30:00+8");
    QTest::newRow("fraction without seconds") << QStringLiteral("2026-01-05T08:30.5Z");
    QTest::newRow("one day digit") << QStringLiteral("2026-01-5");
  }

  void rejectsInvalidText() {
    QFETCH(QString, text);
    QVERIFY(!Instant::tryParse(text).has_value());
    // The two ways to parse must agree: tryParse answers with an empty result, parse throws. If
    // nothing is thrown, QFAIL records the failure and leaves the slot. The message ends with the
    // text exactly as given, blanks included.
    try {
      Instant::parse(text);
      QFAIL("parse accepted the text");
    } catch (const FormatException& error) {
      QCOMPARE(error.message(), QStringLiteral("Invalid date format ") + text);
    }
  }

  void writesIsoText_data() {
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<bool>("utc");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole second") << kMorning << true << QStringLiteral("2026-01-05T08:30:00.000Z");
    // The fraction has three digits when the count is a whole number of milliseconds and six
    // otherwise: 120000 gives .120, while 123 gives .000123.
    QTest::newRow("millis only") << kMorning + 120000 << true << QStringLiteral("2026-01-05T08:30:00.120Z");
    QTest::newRow("micros") << kMorning + 123 << true << QStringLiteral("2026-01-05T08:30:00.000123Z");
    QTest::newRow("epoch") << qint64(0) << true << QStringLiteral("1970-01-01T00:00:00.000Z");
    QTest::newRow("before the epoch") << qint64(-1) << true << QStringLiteral("1969-12-31T23:59:59.999999Z");
    QTest::newRow("six-digit year") << 253402300800LL * kSecond << true
                                    << QStringLiteral("+010000-01-01T00:00:00.000Z");
    // -62167219200 is the first second of year 0, so one second earlier is the last of year -1,
    // written with a sign and four digits.
    QTest::newRow("year before 1") << -62167219200LL * kSecond - kSecond << true
                                   << QStringLiteral("-0001-12-31T23:59:59.000Z");
    // Local text carries no zone mark, which is how parsing tells it from UTC.
    QTest::newRow("local") << kMorning + 7 << false << QStringLiteral("2026-01-05T16:30:00.000007");
  }

  void writesIsoText() {
    QFETCH(qint64, micros);
    QFETCH(bool, utc);
    QFETCH(QString, text);
    const Instant instant = Instant::fromMicrosSinceEpoch(micros, utc);
    QCOMPARE(instant.toIso8601(), text);
    // What is written reads back as the same instant, zone kind included.
    QCOMPARE(Instant::parse(text), instant);
  }

  void ordersByMomentAlone() {
    const Instant utc = Instant::fromMicrosSinceEpoch(kMorning, true);
    // The conversion changes the zone flag and leaves the count alone.
    const Instant local = utc.toLocalTime();
    const Instant later = Instant::fromMicrosSinceEpoch(kMorning + 1);
    QVERIFY(utc.isAtSameMomentAs(local));
    QCOMPARE(utc.compareTo(local), 0);
    // Equality also compares the zone flag, so two instants can be unequal although compareTo
    // gives 0. Code that sorts with one and looks for duplicates with the other has to allow for
    // that.
    QVERIFY(utc != local);
    QCOMPARE(utc.compareTo(later), -1);
    QCOMPARE(later.compareTo(utc), 1);
    QVERIFY(later.isAfter(utc) && utc.isBefore(later));
  }

  void convertsToAndFromDateTime() {
    // QTime holds whole milliseconds: 250 of them become 250,000 microseconds and survive the way
    // back. A finer count would not fit into a QDateTime.
    const QDateTime dateTime(QDate(2026, 1, 5), QTime(8, 30, 0, 250), Qt::UTC);
    const Instant instant = Instant::fromDateTime(dateTime);
    QCOMPARE(instant.microsSinceEpoch(), kMorning + 250000);
    QVERIFY(instant.isUtc());
    QCOMPARE(instant.toDateTime(), dateTime);
  }
};

QTEST_GUILESS_MAIN(InstantTest)
#include "tst_instant.moc"
