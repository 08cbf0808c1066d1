/*
 * Compares the library's local date-times with Qt's for one moment per row. Each row sets the
 * process time zone, drops the remembered offsets, then asks both for the same instant. The zone
 * is shared by the whole process, so the original value is saved before the first test and put
 * back after the last.
 */
#include <QtTest>
#include <ctime>

#include "core/time/instant.h"
#include "core/time/local_date_time.h"

using namespace tovan;

// The fixed-offset local date-time agrees with Qt's own local time, also across daylight-saving changes and in
// zones whose offsets are not whole hours.
class TestLocalDateTime : public QObject {
  Q_OBJECT

 private:
  QByteArray m_savedZone;
  bool m_hadZone = false;

  void useZone(const QByteArray& zone) {
    qputenv("TZ", zone);
    tzset();
    // Offsets remembered under the previous zone would otherwise answer for the new one.
    forgetLocalTimeOffsets();
  }

 private Q_SLOTS:
  void initTestCase() {
    // qgetenv() returns an empty array both for an unset and for an empty variable, so the
    // difference is kept apart.
    m_hadZone = qEnvironmentVariableIsSet("TZ");
    m_savedZone = qgetenv("TZ");
  }
  void cleanupTestCase() {
    if (m_hadZone) {
      qputenv("TZ", m_savedZone);
    } else {
      qunsetenv("TZ");
    }
    tzset();
    forgetLocalTimeOffsets();
  }

  void matchesLocalTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("utc");
    QTest::newRow("Berlin, winter") << QByteArray("Europe/Berlin") << "2026-01-05T08:30:00Z";
    QTest::newRow("Berlin, last minute before summer time") << QByteArray("Europe/Berlin") << "2026-03-29T00:59:59Z";
    // One second after the row above, local time jumps from 01:59:59 at +1 h to 03:00:00 at +2 h.
    QTest::newRow("Berlin, first minute of summer time") << QByteArray("Europe/Berlin") << "2026-03-29T01:00:00Z";
    QTest::newRow("Berlin, back to winter time") << QByteArray("Europe/Berlin") << "2026-10-25T01:00:00Z";
    QTest::newRow("Kolkata, half hour offset") << QByteArray("Asia/Kolkata") << "2026-06-01T18:29:00Z";
    QTest::newRow("Kathmandu, quarter hour offset") << QByteArray("Asia/Kathmandu") << "2026-06-01T18:14:00Z";
    // This is -1 ms since the epoch, so rounding towards zero would pick the wrong interval.
    QTest::newRow("Shanghai, before the epoch") << QByteArray("Asia/Shanghai") << "1969-12-31T23:59:59.999Z";
    QTest::newRow("UTC") << QByteArray("UTC") << "2026-12-15T23:59:00Z";
  }
  void matchesLocalTime() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, utc);
    useZone(zone);
    const Instant instant = Instant::parse(utc);
    const QDateTime expected = instant.toLocalTime().toDateTime();
    // Warm the cache with a moment on the other side of the quarter hour first.
    localDateTimeAt(expected.toMSecsSinceEpoch() - 60 * 1000);
    const QDateTime actual = localDateTimeOf(instant);
    QCOMPARE(actual.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    QCOMPARE(actual.date(), expected.date());
    QCOMPARE(actual.time(), expected.time());
    // In the repeated autumn hour, date and time alone cannot tell the two passes apart; the
    // offset can.
    QCOMPARE(actual.offsetFromUtc(), expected.offsetFromUtc());
    QCOMPARE(localDateTimeOf(expected), actual);
  }
};

QTEST_GUILESS_MAIN(TestLocalDateTime)
#include "tst_local_date_time.moc"
