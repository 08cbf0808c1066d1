#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/auth/presentation/auth_flow_background.h"
#include "widgets/paint_recorder.h"

using namespace tovan;
using tovan::testing::PaintRecorder;

namespace {

// The backdrop filling a 390 × 844 window, shown and active.
struct Fixture {
  Fixture() {
    window.resize(390, 844);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    background = new AuthFlowBackground();
    layout->addWidget(background);
    window.show();
    window.activateWindow();
  }
  QWidget window;
  AuthFlowBackground* background;
};

}  // namespace

class AuthFlowBackgroundTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void animationRunsOnlyWhileSeen_data() {
    QTest::addColumn<QString>("leave");
    QTest::newRow("hidden") << QStringLiteral("hide");
    QTest::newRow("minimised") << QStringLiteral("minimise");
    QTest::newRow("another window active") << QStringLiteral("deactivate");
  }

  void animationRunsOnlyWhileSeen() {
    QFETCH(QString, leave);
    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    QTRY_VERIFY(fixture.background->isAnimating());

    QWidget other;
    if (leave == QStringLiteral("hide")) {
      fixture.window.hide();
    } else if (leave == QStringLiteral("minimise")) {
      fixture.window.showMinimized();
    } else {
      other.resize(200, 200);
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QTRY_VERIFY(!fixture.background->isAnimating());

    if (leave == QStringLiteral("minimise")) {
      fixture.window.showNormal();
    } else {
      fixture.window.show();
    }
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    QTRY_VERIFY(fixture.background->isAnimating());
  }

  // The first frame is announced once, after it is painted; later frames are not.
  void firstFrameIsAnnouncedOnce() {
    Fixture fixture;
    QSignalSpy painted(fixture.background, &AuthFlowBackground::firstFramePainted);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    QTRY_COMPARE(painted.count(), 1);
    fixture.background->repaint();
    fixture.background->setProgress(0.5);
    fixture.background->repaint();
    QCOMPARE(painted.count(), 1);
  }

  void pausedAnimationGoesOnWhereItStopped() {
    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    QTRY_VERIFY(fixture.background->isAnimating());
    fixture.window.hide();
    fixture.background->setProgress(0.4);
    fixture.window.show();
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    // Not back to the start: it resumes from 0.4 and moves forwards from there.
    QTRY_VERIFY(fixture.background->progress() > 0.4);
    QVERIFY(fixture.background->progress() < 0.9);
  }

  // A frame repaints where the bands were and are, not the whole window: the lower part stays untouched.
  void frameRepaintsOnlyTheBands() {
    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    fixture.background->setProgress(0.30);
    PaintRecorder recorder(fixture.background);
    QTRY_VERIFY(!recorder.regions.isEmpty());
    recorder.regions.clear();
    fixture.background->setProgress(0.32);
    QTRY_VERIFY(!recorder.regions.isEmpty());
    for (const QRegion& region : recorder.regions) {
      QVERIFY(!region.contains(QPoint(195, 700)));
      QVERIFY(region != QRegion(fixture.background->rect()));
    }
  }

  // After many partial frames the window shows exactly what a full paint at the last value shows: the moved
  // pictures leave no trace behind.
  void movingBandsLeaveNoTrace() {
    Fixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Another window active: the frames below are the only ones.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!fixture.background->isAnimating());
    PaintRecorder recorder(fixture.background);
    for (double t = 0.05; t < 0.95; t += 0.0137) {
      const qsizetype painted = recorder.regions.size();
      fixture.background->setProgress(t);
      QTRY_VERIFY(recorder.regions.size() > painted || fixture.background->progress() != t);
    }
    QScreen* screen = fixture.window.screen();
    const QImage shown = screen->grabWindow(fixture.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = fixture.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), painted.size());
    QVERIFY(shown == painted);
  }

  // Under the cover's inner part no band is drawn and no frame repaints, and the moving bands still leave no trace
  // around it.
  void coverHidesTheBandsAndIsNotRepainted() {
    Fixture fixture;
    auto* cover = new QWidget(&fixture.window);
    cover->setGeometry(20, 40, 350, 320);
    cover->show();
    fixture.background->setCover(cover, 18);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!fixture.background->isAnimating());
    QCOMPARE(fixture.background->coveredRect(), QRect(38, 58, 314, 284));

    PaintRecorder backgroundPaints(fixture.background);
    PaintRecorder coverPaints(cover);
    const QPoint inside(195, 200);
    QSet<QRgb> seenInside;
    for (double t = 0.05; t < 0.95; t += 0.0137) {
      const qsizetype painted = backgroundPaints.regions.size();
      fixture.background->setProgress(t);
      QTRY_VERIFY(backgroundPaints.regions.size() > painted || fixture.background->progress() != t);
      seenInside.insert(fixture.background->grab().toImage().pixel(inside));
    }
    // The grabs above painted the whole backdrop; the frames' own regions avoid the inner part.
    for (const QRegion& region : std::as_const(backgroundPaints.regions)) {
      if (region != QRegion(fixture.background->rect())) QVERIFY(!region.intersects(QRect(38, 58, 314, 284)));
    }
    // The cover itself is repainted at most along its rounded edge.
    for (const QRegion& region : std::as_const(coverPaints.regions))
      QVERIFY(!region.intersects(QRect(18, 18, 314, 284)));
    QCOMPARE(seenInside.size(), 1);

    QScreen* screen = fixture.window.screen();
    const QImage shown = screen->grabWindow(fixture.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = fixture.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(shown == painted);
  }

  // The bands are drawn once per size, theme and pixel ratio; frames only move them.
  void bandPicturesAreDrawnOncePerSizeAndTheme() {
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    Fixture fixture;
    AuthFlowBackground* background = fixture.background;
    background->setProgress(0.2);
    const QImage first = background->grab().toImage();
    const int builds = background->pictureBuilds();
    QVERIFY(builds >= 1);
    background->setProgress(0.5);
    const QImage moved = background->grab().toImage();
    QCOMPARE(background->pictureBuilds(), builds);
    QVERIFY(moved != first);

    fixture.window.resize(500, 844);
    QTRY_COMPARE(background->width(), 500);
    background->grab();
    QCOMPARE(background->pictureBuilds(), builds + 1);

    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    const QImage dark = background->grab().toImage();
    QCOMPARE(background->pictureBuilds(), builds + 2);
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    // The dark base layer is the page colour, not white.
    QVERIFY(dark.pixelColor(5, dark.height() - 5) != QColor(Qt::white));
  }
};

QTEST_MAIN(AuthFlowBackgroundTest)
#include "tst_auth_flow_background.moc"
