/*
 * Feeds rows of wheel turns to home_tab_chrome::pulledPastTop over a scrollable list and checks
 * how many refreshes it reports and what overscroll is left. The running total lives in the
 * caller's variable, so one counter has to be carried through all turns of a row. The list must be
 * shown and its scroll bar placed before the first turn.
 */
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>
#include <QtTest>

#include "app/src/home/home_tab_chrome.h"

using namespace tovan;

namespace {

constexpr int kThreshold = 360;

QWheelEvent wheel(int delta) {
  return QWheelEvent(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
}

}  // namespace

class HomeTabChromeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pullingPastTheTopRefreshesOnceAtTheThreshold_data() {
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<bool>("atTop");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("left");
    QTest::newRow("short of the threshold") << QList<int>{120, 120} << true << 0 << 240;
    // The third turn reaches 360, refreshes and sets the total to 0; the fourth leaves 120.
    QTest::newRow("reaching it starts over") << QList<int>{120, 120, 120, 120} << true << 1 << 120;
    // Subtracting instead of starting over would give 240 - 120 + 240 = 360 and a refresh.
    QTest::newRow("a turn down starts over") << QList<int>{120, 120, -120, 120, 120} << true << 0 << 240;
    QTest::newRow("away from the top") << QList<int>{120, 120, 120} << false << 0 << 0;
  }
  void pullingPastTheTopRefreshesOnceAtTheThreshold() {
    QFETCH(QList<int>, deltas);
    QFETCH(bool, atTop);
    QFETCH(int, refreshes);
    QFETCH(int, left);
    QListView list;
    QStringListModel model(QStringList(200, QStringLiteral("行")));
    list.setModel(&model);
    list.resize(200, 300);
    list.show();
    QScrollBar* bar = list.verticalScrollBar();
    // Without a scroll range, the top and the middle would be the same position.
    QVERIFY(bar->maximum() > bar->minimum());
    bar->setValue(atTop ? bar->minimum() : bar->maximum() / 2);

    int overscroll = 0;
    int refreshed = 0;
    for (int delta : deltas) {
      const QWheelEvent event = wheel(delta);
      if (home_tab_chrome::pulledPastTop(&list, &event, overscroll, kThreshold)) ++refreshed;
    }
    QCOMPARE(refreshed, refreshes);
    QCOMPARE(overscroll, left);
  }
};

QTEST_MAIN(HomeTabChromeTest)
#include "tst_home_tab_chrome.moc"
