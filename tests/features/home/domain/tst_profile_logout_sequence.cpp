/*
 * Checks in which order runProfileLogout calls its three steps and which failures reach its
 * caller. A data row picks a failure for the retain and logout steps; the steps write their names
 * into a shared log, so the log shows how far the run got. The test then compares the log and the
 * type of the caught exception with the row.
 */
#include <QtTest>

#include "core/errors/state_error.h"
#include "core/network/api_exception.h"
#include "features/home/domain/profile_logout_sequence.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

enum class Failure { none, api, other };

// The name is logged before the throw, so a failing step still counts as run. The coroutine keeps
// its own copy of name, but log is a bare pointer and the list has to outlive the task.
QCoro::Task<void> step(QStringList* log, QString name, Failure failure) {
  log->append(name);
  if (failure == Failure::api) throw ApiException(QStringLiteral("退出失败"), QStringLiteral("5000"));
  if (failure == Failure::other) throw StateError(QStringLiteral("store closed"));
  // Makes this function a coroutine, so the throws above are kept in the task and come out where
  // it is awaited.
  co_return;
}

}  // namespace

class ProfileLogoutSequenceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void runsInOrderAndEndsLocallyAfterRetention_data() {
    QTest::addColumn<int>("retainFailure");
    QTest::addColumn<int>("logoutFailure");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("raised");
    const QStringList all{QStringLiteral("retain"), QStringLiteral("logout"), QStringLiteral("local")};
    // mid(0, 2) leaves out "local": after a successful logout the session is not ended locally as
    // well.
    QTest::newRow("success") << int(Failure::none) << int(Failure::none) << all.mid(0, 2) << QString();
    QTest::newRow("retention fails: nothing else runs")
        << int(Failure::other) << int(Failure::none) << all.mid(0, 1) << QStringLiteral("StateError");
    QTest::newRow("refused logout: ended locally, message passed on")
        << int(Failure::none) << int(Failure::api) << all << QStringLiteral("ApiException");
    // The same StateError that is passed on from the retain step is swallowed when it comes from
    // logout, so the raised column is empty.
    QTest::newRow("unforeseen failure: ended locally") << int(Failure::none) << int(Failure::other) << all << QString();
  }
  void runsInOrderAndEndsLocallyAfterRetention() {
    QFETCH(int, retainFailure);
    QFETCH(int, logoutFailure);
    QFETCH(QStringList, steps);
    QFETCH(QString, raised);
    QStringList log;
    ProfileLogoutSteps sequence;
    sequence.retainChatCache = [&] { return step(&log, QStringLiteral("retain"), Failure(retainFailure)); };
    sequence.logout = [&] { return step(&log, QStringLiteral("logout"), Failure(logoutFailure)); };
    sequence.endSessionLocally = [&] { return step(&log, QStringLiteral("local"), Failure::none); };
    QString caught;
    try {
      runTask(runProfileLogout(sequence));
    } catch (const ApiException& error) {
      caught = QStringLiteral("ApiException");
      QCOMPARE(error.message(), QStringLiteral("退出失败"));
    } catch (const StateError&) {
      caught = QStringLiteral("StateError");
    }
    QCOMPARE(log, steps);
    QCOMPARE(caught, raised);
  }
};

QTEST_GUILESS_MAIN(ProfileLogoutSequenceTest)
#include "tst_profile_logout_sequence.moc"
