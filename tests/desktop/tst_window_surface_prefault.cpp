#include <QBackingStore>
#include <QWidget>
#include <QtTest>

#include "desktop/window_surface_prefault.h"

using namespace tovan;

class WindowSurfacePrefaultTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A shown window's store has the window's size at once, before any frame, and its pages are made present.
  void shownWindowGetsItsStoreAhead() {
    QWidget window;
    window.resize(390, 844);
    window.show();
    QVERIFY(window.windowHandle());
    const bool present = prefaultWindowSurface(&window).get();
    QCOMPARE(window.backingStore()->size(), QSize(390, 844));
    const QPaintDevice* device = window.backingStore()->paintDevice();
    QVERIFY(device && device->devType() == QInternal::Image);
    if (!present) QSKIP("The kernel lacks the populate advice.");
  }

  // Without a native window, or for a child, nothing is done.
  void nothingWithoutAShownWindow() {
    QWidget hidden;
    QVERIFY(!prefaultWindowSurface(&hidden).get());
    QWidget parent;
    auto* child = new QWidget(&parent);
    parent.show();
    QVERIFY(!prefaultWindowSurface(child).get());
    QVERIFY(!prefaultWindowSurface(nullptr).get());
  }
};

QTEST_MAIN(WindowSurfacePrefaultTest)
#include "tst_window_surface_prefault.moc"
