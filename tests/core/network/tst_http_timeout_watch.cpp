/*
 * Plays scripted connection events against an HttpTimeoutWatch and checks which time-out, if any,
 * it reports. Time comes from a clock that the test moves by hand, so a 60-second wait costs no
 * real waiting. The data rows hold the script and the expected kind; the test method starts the
 * watch, runs the steps in order and collects the timedOut signals. A second test checks that a
 * stopped watch stays silent.
 */
#include <QtTest>

#include "core/network/http_timeout_watch.h"
#include "manual_clock.h"

using namespace tovan;
using namespace tovan::testing;

// Steps: 'c' connected, 's' request sent, 'd' data received, a number: advance that many seconds.
class HttpTimeoutWatchTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void firesThePhasesTimeOut_data() {
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("kind");  // -1: no time-out
    const int connect = int(HttpErrorKind::ConnectionTimeout);
    const int send = int(HttpErrorKind::SendTimeout);
    const int receive = int(HttpErrorKind::ReceiveTimeout);
    QTest::newRow("never connects") << false << QStringList{QStringLiteral("14")} << -1;
    QTest::newRow("connect limit reached") << false << QStringList{QStringLiteral("15")} << connect;
    // Without a body, connecting leads straight to receiving: 29 s would pass the 15 s send limit
    // but stays below the 30 s receive limit.
    QTest::newRow("connected without body: receiving")
        << false << QStringList{QStringLiteral("10"), QStringLiteral("c"), QStringLiteral("29")} << -1;
    QTest::newRow("receive limit after connecting")
        << false << QStringList{QStringLiteral("c"), QStringLiteral("30")} << receive;
    QTest::newRow("body stuck in sending") << true << QStringList{QStringLiteral("c"), QStringLiteral("15")} << send;
    QTest::newRow("upload profile sends for 60 s")
        << true << QStringList{QStringLiteral("upload"), QStringLiteral("c"), QStringLiteral("59")} << -1;
    QTest::newRow("body sent, then receiving")
        << true << QStringList{QStringLiteral("c"), QStringLiteral("14"), QStringLiteral("s"), QStringLiteral("29")}
        << -1;
    // The waits add up to 69 s, yet no single gap reaches 30 s, because each 'd' starts the count
    // again.
    QTest::newRow("every piece restarts the wait")
        << false << QStringList{QStringLiteral("s"),  QStringLiteral("20"), QStringLiteral("d"),
                                QStringLiteral("20"), QStringLiteral("d"),  QStringLiteral("29")}
        << -1;
    QTest::newRow("silence after data") << false
                                        << QStringList{QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("30")}
                                        << receive;
    // Data arriving before 's' moves the watch to receiving, so 20 s passes without the 15 s send
    // time-out.
    QTest::newRow("an early answer ends sending")
        << true << QStringList{QStringLiteral("d"), QStringLiteral("20")} << -1;
  }

  void firesThePhasesTimeOut() {
    QFETCH(bool, hasBody);
    QFETCH(QStringList, steps);
    QFETCH(int, kind);
    ScopedManualClock time;
    // "upload" selects the limits and is not a step. It must leave the list before the loop, where
    // toInt() would turn it into an advance of 0 s.
    const bool upload = steps.removeAll(QStringLiteral("upload")) > 0;
    HttpTimeoutWatch watch(upload ? HttpTimeoutConfig::uploads() : HttpTimeoutConfig::standard(), hasBody);
    // A list rather than a single value, so that a second signal for the same wait also fails the
    // size check.
    QList<HttpErrorKind> fired;
    connect(&watch, &HttpTimeoutWatch::timedOut, this, [&](HttpErrorKind k) { fired.append(k); });
    watch.start();
    for (const QString& step : steps) {
      if (step == QStringLiteral("c")) {
        watch.connected();
      } else if (step == QStringLiteral("s")) {
        watch.requestSent();
      } else if (step == QStringLiteral("d")) {
        watch.dataReceived();
      } else {
        time.clock.advance(step.toInt() * 1000LL);
      }
    }
    QCOMPARE(fired.size(), kind < 0 ? 0 : 1);
    if (kind >= 0) QCOMPARE(int(fired[0]), kind);
  }

  void stoppedWatchNeverFires() {
    ScopedManualClock time;
    HttpTimeoutWatch watch(HttpTimeoutConfig::standard(), false);
    int fired = 0;
    connect(&watch, &HttpTimeoutWatch::timedOut, this, [&] { ++fired; });
    watch.start();
    watch.stop();
    // Data that arrives after stop() must not start a new wait; 120 s exceeds the limits used in
    // this file.
    watch.dataReceived();
    time.clock.advance(120'000);
    QCOMPARE(fired, 0);
  }
};

QTEST_GUILESS_MAIN(HttpTimeoutWatchTest)
#include "tst_http_timeout_watch.moc"
