/*
 * Checks an anchored message menu in two stages. The first tests cover sizes, placement, the arrow
 * and the grid as plain numbers or on a menu without a window. The others open the menu over a
 * real window with a button beneath it and count what its callbacks report: a choice, a dismissal
 * or a change of window size. The menu never closes itself in these tests; the code that opened it
 * has to do that.
 */
#include <QAbstractButton>
#include <QPushButton>
#include <QtTest>

#include "features/chat/presentation/page/chat_message_context_menu.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;

namespace {

// Each value carries its index ("a0", "a1"), so the reported choice shows which button was hit.
// The last item alone gets true in its final field.
QList<ChatMessageContextMenuItem<QString>> items(int count) {
  QList<ChatMessageContextMenuItem<QString>> out;
  for (int i = 0; i < count; ++i) {
    out.append({QStringLiteral("a%1").arg(i), glyphs::edit(), QStringLiteral("操作%1").arg(i), i == count - 1});
  }
  return out;
}

// A window with a button below where the menu opens and an overlay on top.
struct Window {
  explicit Window(QSize size = {400, 600}) {
    window.resize(size);
    below = new QPushButton(QStringLiteral("下面"), &window);
    below->setGeometry(10, 500, 120, 40);
    // Counts presses rather than full clicks, because the press is what has to get through the
    // menu.
    QObject::connect(below, &QPushButton::pressed, below, [this] { ++belowPresses; });
    overlay = new OverlayLayer(&window);
    window.show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&window);
  }
  // The callbacks count into this struct, so it must outlive the menu. Without dismissal an empty
  // function is passed, and the menu then builds no barrier.
  AnchoredChatMessageContextMenu<QString>* open(QPointF anchor, int count, bool withDismiss) {
    auto* menu = new AnchoredChatMessageContextMenu<QString>(
        &window, anchor, items(count), [this](const QString& value) { chosen << value; },
        withDismiss ? std::function<void()>([this] { ++dismissed; }) : std::function<void()>(),
        [this] { ++metricsChanges; });
    menu->show(&window);
    return menu;
  }
  QWidget window;
  QPushButton* below;
  OverlayLayer* overlay;
  QStringList chosen;
  int dismissed = 0;
  int metricsChanges = 0;
  int belowPresses = 0;
};

}  // namespace

class ChatMessageContextMenuTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void measures_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("available");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("columnWidth");
    // Columns are 70 wide with 40 around them: 1 × 70 + 40 = 110 and 4 × 70 + 40 = 320. A row is
    // 62 high with 22 around it, so one row gives 84.
    QTest::newRow("1 item") << 1 << 800.0 << 110.0 << 84.0 << 70.0;
    QTest::newRow("4 items") << 4 << 800.0 << 320.0 << 84.0 << 70.0;
    // Four columns are the most, so a fifth item starts a second row: 2 × 62 + 22 = 146, while the
    // width stays 320.
    QTest::newRow("5 items: 2 rows") << 5 << 800.0 << 320.0 << 146.0 << 70.0;
    QTest::newRow("6 items: 2 rows") << 6 << 800.0 << 320.0 << 146.0 << 70.0;
    // 216 - 16 leaves 200; less the 40 around the columns that is 160, or 40 for each of four.
    QTest::newRow("narrow window: A - 16, columns shrink") << 4 << 216.0 << 200.0 << 84.0 << 40.0;
    // Without items the width is still that of one column, and the height is just the 22 around
    // the rows.
    QTest::newRow("no items") << 0 << 800.0 << 110.0 << 22.0 << 70.0;
    // 10 - 16 is below zero, so both widths stop at 0 instead of turning negative.
    QTest::newRow("no room") << 3 << 10.0 << 0.0 << 84.0 << 0.0;
  }

  void measures() {
    QFETCH(int, count);
    QFETCH(double, available);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, columnWidth);
    const auto metrics = ChatMessageContextMenuMetrics::measure(count, available);
    QCOMPARE(metrics.size.width(), width);
    QCOMPARE(metrics.size.height(), height);
    QCOMPARE(metrics.columnWidth, columnWidth);
    // The body is the full height without the arrow, which is 9 high.
    QCOMPARE(metrics.bodyHeight(), height - 9);
  }

  void places_data() {
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QPointF>("topLeft");
    QTest::addColumn<double>("arrowX");
    // Window 400 × 600, menu 320 × 84.
    QTest::newRow("centred over the anchor, tip 6 px above") << QPointF(200, 300) << QPointF(40, 210) << 160.0;
    QTest::newRow("near the left edge") << QPointF(20, 300) << QPointF(8, 210) << 12.0;
    // 395 - 160 = 235 would run off the window, so left stops at 400 - 320 - 8 = 72. The arrow
    // position 395 - 72 = 323 lies beyond the menu's width; placement does not limit it, the menu
    // does.
    QTest::newRow("near the right edge") << QPointF(395, 300) << QPointF(72, 210) << 323.0;
    QTest::newRow("near the top: pushed down over the anchor") << QPointF(200, 40) << QPointF(40, 8) << 160.0;
  }

  void places() {
    QFETCH(QPointF, anchor);
    QFETCH(QPointF, topLeft);
    QFETCH(double, arrowX);
    const auto placement = placeChatMessageContextMenu(anchor, QSizeF(400, 600), QSizeF(320, 84));
    QCOMPARE(placement.topLeft, topLeft);
    QCOMPARE(placement.arrowX, arrowX);
  }

  void arrowStays17pxInside() {
    // Positions 2 and 500 are pulled to 17 from the nearer edge of a menu 110 wide, so to 17 and
    // 93.
    ChatMessageContextMenu left({{glyphs::edit(), QStringLiteral("复制"), false}}, 400, 2);
    QCOMPARE(left.arrowCentre(), 17.0);
    ChatMessageContextMenu right({{glyphs::edit(), QStringLiteral("复制"), false}}, 400, 500);
    QCOMPARE(right.arrowCentre(), 110.0 - 17);
    auto* arrow = right.findChild<QWidget*>(QStringLiteral("chat-message-menu-arrow"));
    QVERIFY(arrow);
    // The arrow is 18 wide around 93, so it starts at 84, and its 9 px end at the menu's height of
    // 84.
    QCOMPARE(arrow->geometry(), QRect(84, 75, 18, 9));
  }

  void gridFlowsLeftToRight() {
    ChatMessageContextMenu menu(QList<ChatMessageContextMenuEntry>(6, {glyphs::edit(), QStringLiteral("复制"), false}),
                                800, 100);
    auto* fifth = menu.findChild<QAbstractButton*>(QStringLiteral("chat-message-menu-action-4"));
    auto* sixth = menu.findChild<QAbstractButton*>(QStringLiteral("chat-message-menu-action-5"));
    QVERIFY(fifth && sixth);
    QCOMPARE(fifth->geometry(), QRect(20, 69, 70, 62));  // second row, first column (6.5 rounds up)
    QCOMPARE(sixth->geometry().left(), 90);
  }

  void selectionReportsTheValue() {
    Window w;
    auto* menu = w.open(QPointF(200, 300), 3, true);
    auto* button = menu->findChild<QAbstractButton*>(QStringLiteral("chat-message-menu-action-2"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(w.chosen, QStringList{QStringLiteral("a2")});
    QCOMPARE(w.dismissed, 0);
    QVERIFY(menu->isVisible());  // the host closes it
  }

  void barrierDismissesAndLetsThePressThrough() {
    Window w;
    auto* menu = w.open(QPointF(200, 300), 3, true);
    auto* barrier = menu->findChild<QWidget*>(QStringLiteral("chat-message-menu-dismiss-barrier"));
    QVERIFY(barrier);
    // (40, 520) lies on the button below and clear of the menu, so a single click must both
    // dismiss and press the button.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, barrier->mapFrom(&w.window, QPoint(40, 520)));
    QCOMPARE(w.dismissed, 1);
    QCOMPARE(w.belowPresses, 1);
  }

  void withoutDismissThereIsNoBarrier() {
    Window w;
    auto* menu = w.open(QPointF(200, 300), 3, false);
    QVERIFY(!menu->findChild<QWidget*>(QStringLiteral("chat-message-menu-dismiss-barrier")));
    // Sent to the menu widget itself: even without a barrier, a press beside the body has to reach
    // the button.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->mapFrom(&w.window, QPoint(40, 520)));
    QCOMPARE(w.belowPresses, 1);
    QCOMPARE(w.dismissed, 0);
  }

  // Escape dismisses like a press outside, and the focus returns to where it was.
  void escapeDismissesAndGivesTheFocusBack() {
    Window w;
    // The button needs the focus before the menu opens, since that is where it has to return.
    w.below->setFocus();
    auto* menu = w.open(QPointF(200, 300), 3, true);
    QTRY_VERIFY(menu->hasFocus());
    QTest::keyClick(menu, Qt::Key_Escape);
    QCOMPARE(w.dismissed, 1);
    QVERIFY(w.chosen.isEmpty());
    // The host hides the menu and deletes it later.
    menu->hide();
    menu->deleteLater();
    QTRY_VERIFY(w.below->hasFocus());
  }

  void resizingReportsEachMetricsChange() {
    Window w;
    w.open(QPointF(200, 300), 3, true);
    w.window.resize(500, 600);
    QCoreApplication::processEvents();
    // One report for a change of width, and below one more for a change of height alone.
    QCOMPARE(w.metricsChanges, 1);
    w.window.resize(500, 640);
    QCoreApplication::processEvents();
    QCOMPARE(w.metricsChanges, 2);
  }
};

QTEST_MAIN(ChatMessageContextMenuTest)
#include "tst_chat_message_context_menu.moc"
