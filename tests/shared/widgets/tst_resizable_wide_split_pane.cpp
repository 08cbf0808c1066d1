/*
 * Checks how the split pane limits the left width and who decides it. The owner sets a width with
 * setLeftWidth(), while a drag on the handle shows its own width at once and reports it through
 * leftWidthChanged. Until the release the dragged width wins; after it the owner's does. Fixture
 * builds a shown pane, and its drag() plays a press, some moves and, if wanted, the release.
 */
#include <QSignalSpy>
#include <QtTest>

#include "shared/widgets/resizable_wide_split_pane.h"

using namespace tovan;

namespace {

struct Fixture {
  explicit Fixture(int width, double leftWidth) : pane(new QWidget(), new QWidget()) {
    pane.setLeftWidth(leftWidth);
    pane.resize(width, 300);
    pane.show();
  }
  QWidget* handle() const { return pane.findChild<QWidget*>(QStringLiteral("wideChatSplitHandle")); }
  // Each step is added to the last position: {-100, -100} moves the pointer from x = 4 to -96 and
  // then -196. With release false the drag stays open, so a test can look at the pane in the
  // middle of it.
  void drag(std::initializer_list<int> steps, bool release = true) {
    QWidget* h = handle();
    QPoint at(4, 100);
    QTest::mousePress(h, Qt::LeftButton, {}, at);
    for (int dx : steps) {
      at.rx() += dx;
      QMouseEvent move(QEvent::MouseMove, at, h->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(h, &move);
    }
    if (release) QTest::mouseRelease(h, Qt::LeftButton, {}, at);
  }
  ResizableWideSplitPane pane;
};

// The spy keeps each signal's arguments; the first one is the width.
QList<double> reported(const QSignalSpy& spy) {
  QList<double> out;
  for (const auto& args : spy) out << args.first().toDouble();
  return out;
}

}  // namespace

class ResizableWideSplitPaneTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void shownWidthIsClamped_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("leftWidth");
    QTest::addColumn<double>("shown");
    QTest::addColumn<int>("right");
    // The shown width, the 8 px handle and the right side add up to the pane: 320 + 8 + 672 =
    // 1000. In the 700 px row the left side still keeps 320.
    QTest::newRow("too small") << 1000 << 100.0 << 320.0 << 672;
    QTest::newRow("too large") << 1000 << 2000.0 << 512.0 << 480;
    QTest::newRow("narrow window") << 700 << 400.0 << 320.0 << 372;
  }
  void shownWidthIsClamped() {
    QFETCH(int, width);
    QFETCH(double, leftWidth);
    QFETCH(double, shown);
    QFETCH(int, right);
    Fixture f(width, leftWidth);
    QCOMPARE(f.pane.shownLeftWidth(), shown);
    QCOMPARE(f.pane.leftBox()->width(), static_cast<int>(shown));
    QCOMPARE(f.handle()->geometry(), QRect(static_cast<int>(shown), 0, 8, 300));
    QCOMPARE(f.pane.rightBox()->width(), right);
    QCOMPARE(f.pane.rightBox()->objectName(), QStringLiteral("wideChatRightPane"));
  }

  void dragReportsEachWidthAndTheLastOneOnRelease() {
    Fixture f(1000, 400);
    QSignalSpy changed(&f.pane, &ResizableWideSplitPane::leftWidthChanged);
    f.drag({50}, /*release=*/false);
    QCOMPARE(reported(changed), QList<double>{450});
    QCOMPARE(f.pane.draggingWidth(), std::optional(450.0));
    QCOMPARE(f.pane.leftBox()->width(), 450);  // shown at once, before the owner answers
    f.drag({200});
    // 450 + 200 = 650 is cut to 512, reported once for the move and once more for the release.
    QCOMPARE(reported(changed), (QList<double>{450, 512, 512}));
    QVERIFY(!f.pane.draggingWidth());
    // Idle again: the owner's width decides.
    QCOMPARE(f.pane.shownLeftWidth(), 400.0);
    f.pane.setLeftWidth(512);
    QCOMPARE(f.pane.shownLeftWidth(), 512.0);
  }

  void dragStopsAtTheMinimum() {
    Fixture f(1000, 340);
    QSignalSpy changed(&f.pane, &ResizableWideSplitPane::leftWidthChanged);
    f.drag({-100, -100});
    // 340 - 100 is below 320, so both moves and the release report 320, even though the value no
    // longer changes.
    QCOMPARE(reported(changed), (QList<double>{320, 320, 320}));
    QCOMPARE(f.handle()->accessibleName(), QStringLiteral("调整左右栏宽度"));
    QCOMPARE(f.handle()->cursor().shape(), Qt::SizeHorCursor);
  }

  void ownerWidthWaitsWhileDragging() {
    Fixture f(1000, 400);
    f.drag({30}, /*release=*/false);
    f.pane.setLeftWidth(330);
    QCOMPARE(f.pane.shownLeftWidth(), 430.0);
    // Released at 4 + 30, where the last move ended, so the release adds no movement; the 330 set
    // during the drag now takes effect.
    QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, QPoint(34, 100));
    QCOMPARE(f.pane.shownLeftWidth(), 330.0);
  }
};

QTEST_MAIN(ResizableWideSplitPaneTest)
#include "tst_resizable_wide_split_pane.moc"
