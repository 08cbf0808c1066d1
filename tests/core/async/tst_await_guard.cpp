/*
 * Checks that an AwaitGuard is true only while its object lives and everything it watches is
 * unchanged. The tests build a guard, add watches, change one thing and then read the guard again
 * through its bool conversion and asCheck(). A watch holds the state from the moment it was added,
 * so the change has to come after it.
 */
#include <QObject>
#include <QtTest>
#include <memory>

#include "core/async/await_guard.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

struct Gate {
  qint64 generation = 0;
  bool isCurrent(qint64 token) const { return token == generation; }
};

class Owner : public QObject {
 public:
  Generation requests;
  Gate gate;
  int checksAsked = 0;
};

}  // namespace

class AwaitGuardTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void falseWhenAnyPartMovedOn_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("alive");
    QTest::newRow("nothing") << u"none"_s << true << true;
    QTest::newRow("generation advanced") << u"generation"_s << false << true;
    QTest::newRow("token stale") << u"token"_s << false << true;
    QTest::newRow("check answers false") << u"check"_s << false << true;
    // Only deletion turns isAlive() false and get() null; the other changes leave the object
    // reachable but the guard false.
    QTest::newRow("object deleted") << u"delete"_s << false << false;
  }

  void falseWhenAnyPartMovedOn() {
    QFETCH(QString, change);
    QFETCH(bool, current);
    QFETCH(bool, alive);
    auto owner = std::make_unique<Owner>();
    bool checkPasses = true;
    AwaitGuard guard(owner.get());
    // The token is passed as 0. Once the gate's generation becomes 1, isCurrent(0) is false. The
    // lambda holds checkPasses by reference, so a later change to it is seen.
    guard.watch(owner->requests).watch(owner->gate, owner->gate.generation).watchWith([&checkPasses] {
      return checkPasses;
    });
    QVERIFY(guard);

    if (change == u"generation"_s) owner->requests.advance();
    if (change == u"token"_s) ++owner->gate.generation;
    if (change == u"check"_s) checkPasses = false;
    if (change == u"delete"_s) owner.reset();

    QCOMPARE(bool(guard), current);
    QCOMPARE(guard.asCheck()(), current);
    QCOMPARE(guard.isAlive(), alive);
    QCOMPARE(guard.get() != nullptr, alive);
  }

  void checksAreNotAskedOnceTheObjectIsGone() {
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    AwaitGuard guard(raw);
    // The check reads the owner's member: it must not run after the owner is deleted.
    guard.watchWith([raw] { return ++raw->checksAsked > 0; });
    QVERIFY(guard);
    // One conversion to bool asks the check once.
    QCOMPARE(raw->checksAsked, 1);
    owner.reset();
    QVERIFY(!guard);
    QVERIFY(!guard.asCheck()());
  }

  void onlyGuardsBuiltBeforeTheGenerationMovedTurnFalse() {
    Owner owner;
    AwaitGuard guard(&owner);
    guard.watch(owner.requests);
    // This guard is newer than the first but still older than the advance, so it turns false as
    // well.
    const AwaitGuard<Owner> later = AwaitGuard(&owner).watch(owner.requests);
    owner.requests.advance();
    QVERIFY(!guard);
    QVERIFY(!later);
    QVERIFY(AwaitGuard(&owner).watch(owner.requests));  // a guard built after the change is current
  }
};

QTEST_GUILESS_MAIN(AwaitGuardTest)
#include "tst_await_guard.moc"
