/*
 * Drives an anchored popup menu in a shown window, by mouse clicks and by direct calls, and checks
 * when it opens, what closes it, where its panel sits and what it reports. Fixture builds the
 * window, the overlay and the menu, and collects reported values in a list, so a test can tell one
 * choice from none or two. The button and the entries are found by object name. A closed popup is
 * deleted later, so tests that count its widgets first have the deferred deletes handled.
 */
#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/app_theme.h"
#include "app/appearance.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_anchored_menu.h"

using namespace tovan;

namespace {

// A window with an overlay and a menu near its top-right corner.
struct Fixture {
  Fixture() {
    window.resize(400, 500);
    overlay = new OverlayLayer(&window);
    menu = new V4AnchoredMenu<QString>(glyphs::moreHoriz(), QStringLiteral("更多功能"), &window);
    menu->setButtonKey(QStringLiteral("moreButton"));
    menu->move(340, 20);
    // The callback holds this, which stays valid because the QWidget member keeps a Fixture from
    // being copied or moved.
    menu->setOnSelected([this](const QString& value) { chosen << value; });
    window.show();
    // Events run here until the window is on screen, so that clicks and positions in the tests
    // work on a shown window.
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&window);
  }
  // The name searched for is the one given to setButtonKey in the constructor.
  QAbstractButton* button() const { return window.findChild<QAbstractButton*>(QStringLiteral("moreButton")); }
  QList<QAbstractButton*> entries() const {
    return window.findChildren<QAbstractButton*>(QStringLiteral("v4AnchoredMenuEntry"));
  }

  QWidget window;
  OverlayLayer* overlay;
  V4AnchoredMenu<QString>* menu;
  QStringList chosen;
};

QList<V4AnchoredMenuItem<QString>> items(int count) {
  QList<V4AnchoredMenuItem<QString>> out;
  for (int i = 0; i < count; ++i) {
    // Only the last item gets the final flag: items(2) gives a plain v0 and a flagged v1, and
    // items(1) flags its sole entry.
    out.append({QStringLiteral("v%1").arg(i), QStringLiteral("条目%1").arg(i), glyphs::edit(), i == count - 1});
  }
  return out;
}

// Counts the pixels whose red, green and blue each lie less than 24 from the colour, which lets
// slightly blended edges count too. A channel of 200 matches 177 to 223; alpha is ignored.
int pixelsNear(const QImage& image, const QColor& color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - color.red()) < 24 && std::abs(pixel.green() - color.green()) < 24 &&
          std::abs(pixel.blue() - color.blue()) < 24) {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace

class AnchoredMenuTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void withoutItemsOrWhenDisabledItNeverOpens() {
    Fixture f;
    QVERIFY(!f.button()->isEnabled());
    QTest::mouseClick(f.button(), Qt::LeftButton);
    // A disabled button stops clicks but not a direct call, so both ways of opening are tried.
    f.menu->showMenu();
    QVERIFY(!f.menu->isOpen());

    f.menu->setItems(items(2));
    QVERIFY(f.button()->isEnabled());
    f.menu->setMenuEnabled(false);
    QVERIFY(!f.button()->isEnabled());
    // Items are present this time, so it is the disabled state alone that must keep the menu shut.
    f.menu->showMenu();
    QVERIFY(!f.menu->isOpen());

    // An open menu given an empty list closes at once.
    f.menu->setMenuEnabled(true);
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QVERIFY(f.menu->isOpen());
    f.menu->setItems({});
    QVERIFY(!f.menu->isOpen());
    QVERIFY(!f.button()->isEnabled());
  }

  void aChoiceReportsExactlyOneValueAndCloses() {
    Fixture f;
    f.menu->setItems(items(3));
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QVERIFY(f.menu->isOpen());
    QCOMPARE(f.entries().size(), 3);
    // Dividers stand between entries, so three entries have two and a single entry has none.
    QCOMPARE(f.window.findChildren<V4AnchoredMenuDivider*>().size(), 2);
    QTest::mouseClick(f.entries().at(1), Qt::LeftButton);
    QCOMPARE(f.chosen, QStringList{QStringLiteral("v1")});
    QVERIFY(!f.menu->isOpen());
    // Closing only schedules the deletion. Ordinary event processing may leave such deletes
    // pending, so they are sent by hand before the search for leftover entries.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.entries().isEmpty());
  }

  void aSecondPressOrATapOutsideClosesWithoutAValue() {
    Fixture f;
    f.menu->setItems(items(1));
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QVERIFY(f.menu->isOpen());
    QVERIFY(f.window.findChildren<V4AnchoredMenuDivider*>().isEmpty());
    // A tap outside closes the menu and is seen through: the button below it is clicked too.
    auto* below = new QPushButton(QStringLiteral("下面"), &f.window);
    below->setGeometry(10, 380, 100, 40);
    below->show();
    // A new child is stacked on top of its siblings, so the menu is closed and opened again with
    // that button already in place.
    f.menu->removeMenu();
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QVERIFY(f.menu->isOpen());
    QSignalSpy belowClicked(below, &QPushButton::clicked);
    // Nothing of the menu lies in front of the button; the press is seen on its way to it.
    const QPoint outside(30, 400);
    // The point lies within the button, which covers x 10 to 109 and y 380 to 419. If the popup
    // covered it, childAt would return some other widget.
    QCOMPARE(f.window.childAt(outside), below);
    QTest::mouseClick(below, Qt::LeftButton);
    QVERIFY(!f.menu->isOpen());
    QCOMPARE(belowClicked.size(), 1);
    QVERIFY(f.chosen.isEmpty());

    // A tap on the panel's own entries still chooses; the panel is above what lies below it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deletes handled just before keep the entries of the closed popup out of the count, which
    // must be 1 for the new popup alone.
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QCOMPARE(f.entries().size(), 1);
    const QPoint onEntry = f.entries().at(0)->mapTo(&f.window, f.entries().at(0)->rect().center());
    QWidget* hit = f.window.childAt(onEntry);
    // childAt returns the deepest widget at the point, so a child of the entry counts as a hit as
    // well.
    QVERIFY(hit == f.entries().at(0) || f.entries().at(0)->isAncestorOf(hit));
    f.menu->removeMenu();

    QTest::mouseClick(f.button(), Qt::LeftButton);
    QVERIFY(f.menu->isOpen());
    f.menu->toggleMenu();
    QVERIFY(!f.menu->isOpen());
    QVERIFY(f.chosen.isEmpty());
  }

  void panelHangsBelowTheButtonsRightEdgeAndFollowsIt() {
    Fixture f;
    f.menu->setMenuWidth(176);
    f.menu->setItems(items(2));
    f.menu->showMenu();
    QWidget* panel = f.menu->panel();
    QVERIFY(panel);
    // Measures the panel anew at each call, so the same lambda serves before and after the menu is
    // moved.
    auto panelBox = [&] {
      // The panel box starts below the room left for the caret.
      const QRect frame(panel->mapTo(&f.window, QPoint(0, 0)), panel->size());
      return QRect(frame.left(), frame.top() + 8, frame.width(), frame.height() - 8);
    };
    const QRect button(f.button()->mapTo(&f.window, QPoint(0, 0)), f.button()->size());
    QCOMPARE(panelBox().right(), button.right());
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it
    // and 10 is the gap. A button ending at row 59 puts the box at 70.
    QCOMPARE(panelBox().top(), button.bottom() + 1 + 10);
    QCOMPARE(panelBox().width(), 176);
    // Comes to 92 + 1 + 14 + 2 = 109 for two entries.
    QCOMPARE(panelBox().height(), 2 * 46 + 1 + 2 * 7 + 2);

    f.menu->move(200, 100);
    // Read again after the move, since the earlier rectangle holds the old position.
    const QRect moved(f.button()->mapTo(&f.window, QPoint(0, 0)), f.button()->size());
    QCOMPARE(panelBox().right(), moved.right());
    QCOMPARE(panelBox().top(), moved.bottom() + 1 + 10);

    f.menu->hide();
    QVERIFY(!panel->isVisible());
  }

  void destructiveEntriesUseTheErrorColour() {
    Fixture f;
    f.menu->setItems(items(2));  // the last one is destructive
    f.menu->showMenu();
    const QColor error = Appearance::instance().theme().colors.error;
    // More than ten matching pixels rules out a stray match, and the zero for the plain entry
    // shows that the colour does not come from a background both share.
    QVERIFY(pixelsNear(f.entries().at(1)->grab().toImage(), error) > 10);
    QCOMPARE(pixelsNear(f.entries().at(0)->grab().toImage(), error), 0);
  }

  void removingTheOpenMenuRemovesItsPopup() {
    Fixture f;
    f.menu->setItems(items(2));
    f.menu->showMenu();
    // Found once before the deletion, so that the empty search afterwards means removal and not a
    // wrong name.
    QCOMPARE(f.window.findChildren<QWidget*>(QStringLiteral("anchoredPopup")).size(), 1);
    // A deleted child leaves its parent's list, so the window does not delete the menu a second
    // time when the fixture ends.
    delete f.menu;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.window.findChildren<QWidget*>(QStringLiteral("anchoredPopup")).isEmpty());
  }
};

QTEST_MAIN(AnchoredMenuTest)
#include "tst_anchored_menu.moc"
