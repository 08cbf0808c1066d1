#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include "desktop/desktop_window_layout.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

// The real window under the layout port: a shown window keeps its centre across size changes, inside the
// screen; a window not yet shown is centred on its screen.
class DesktopWindowLayoutTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void centringKeepsAShownWindowInPlace_data() {
    QTest::addColumn<QPoint>("shownAt");
    QTest::addColumn<QSize>("newSize");
    QTest::newRow("larger") << QPoint(100, 80) << QSize(300, 240);
    QTest::newRow("smaller") << QPoint(100, 80) << QSize(120, 100);
  }
  void centringKeepsAShownWindowInPlace() {
    QFETCH(QPoint, shownAt);
    QFETCH(QSize, newSize);
    QWidget window;
    window.setGeometry(QRect(shownAt, QSize(200, 160)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint centre = window.frameGeometry().center();

    // The size limits come first and may resize the window before its size is set.
    WindowControlLayoutPort port(&window);
    runTask(port.setMinimumSize(newSize.width(), newSize.height()));
    runTask(port.setSize(newSize.width(), newSize.height()));
    runTask(port.center());
    QCOMPARE(window.size(), newSize);
    QVERIFY((window.frameGeometry().center() - centre).manhattanLength() <= 1);
  }

  void centringStaysOnTheScreenAndCentresANewWindow() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(QRect(area.topLeft() + QPoint(4, 4), QSize(100, 100)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowControlLayoutPort port(&window);
    runTask(port.setSize(300, 200));
    runTask(port.center());
    QCOMPARE(window.frameGeometry().topLeft(), area.topLeft());

    QWidget fresh;
    WindowControlLayoutPort freshPort(&fresh);
    runTask(freshPort.setSize(200, 100));
    runTask(freshPort.center());
    QCOMPARE(fresh.frameGeometry().center(), area.center());
  }
};

QTEST_MAIN(DesktopWindowLayoutTest)
#include "tst_desktop_window_layout.moc"
