/*
 * Tests avatar cropping from the page down to the drawing code. The page tests build a CropHost,
 * which pushes the page through a coroutine and keeps what the route returns in a shared
 * RouteResult. They wait for the editor to be ready, act through keys, buttons or direct calls,
 * then wait for `done` before reading the value. The remaining tests check the viewport size, the
 * frame painter and the editor without any page. PNG input keeps colours exact, so single pixels
 * can be compared.
 */
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include "features/profile/presentation/pages/avatar_crop_page.h"
#include "features/profile/presentation/providers/avatar_crop_view_model.h"
#include "features/profile/presentation/widgets/avatar_crop_editor.h"
#include "features/profile/presentation/widgets/square_avatar_crop_canvas.h"
#include "features/profile/presentation/widgets/square_avatar_crop_frame.h"
#include "features/profile/presentation/widgets/square_avatar_crop_toolbar.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// 40 × 20: the left half red, the right half blue. The first crop square is the centred 20 × 20.
QByteArray halvesImage() {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 20; ++y) {
    for (int x = 20; x < 40; ++x) image.setPixelColor(x, y, Qt::blue);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// `done` is needed beside `value` because leaving without a result also gives an invalid QVariant;
// the flag tells an ended route from one still open.
struct RouteResult {
  bool done = false;
  QVariant value;
};

// The shared pointer is taken by value, so the coroutine holds its own reference to the result
// while it is suspended in push(). `done` is set after `value`, so a test that sees `done` can
// read the value.
QCoro::Task<void> awaitRoute(Navigator* navigator, QWidget* page, std::shared_ptr<RouteResult> result) {
  result->value = co_await navigator->push(page);
  result->done = true;
}

struct CropHost {
  explicit CropHost(QByteArray bytes = halvesImage()) {
    window = std::make_unique<QWidget>();
    window->resize(800, 760);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    layout->addWidget(navigator);
    // The layer is a child of the window and not part of the layout; the window owns it.
    new OverlayLayer(window.get());
    navigator->setFirstRoute(new QWidget);
    window->show();
    // The callback captures the host and counts calls without looking at the bytes; the bytes are
    // checked through the route's value instead.
    page = new AvatarCropPage(std::move(bytes), [this](QByteArray) { ++completions; });
    // QCoro tasks start at once, so push() is called inside this constructor. The task sits in an
    // optional because it can be created only after the navigator and the page exist.
    driver.emplace(awaitRoute(navigator, page, result));
  }
  const AvatarCropState& state() const { return page->viewModel()->state(); }
  // The page pointer is checked on every poll, so a page deleted meanwhile gives false rather than
  // a bad access.
  bool waitReady() const {
    return waitUntil([this] { return page && page->viewModel()->state().isEditorReady; });
  }
  void key(int key) { QTest::keyClick(page.data(), static_cast<Qt::Key>(key)); }

  // Declared first and so destroyed last: the driver and the result reference go before the window
  // deletes its child widgets.
  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
  QPointer<AvatarCropPage> page;
  std::shared_ptr<RouteResult> result = std::make_shared<RouteResult>();
  std::optional<QCoro::Task<void>> driver;
  int completions = 0;
};

}  // namespace

// QTest runs each private slot as a test, and `viewportSide_data` feeds rows to `viewportSide`.
// The class has no fields, so nothing carries over from one test to the next.
class TestAvatarCropPage : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Before the editor is ready only "取消" works and Enter does nothing; then turn and complete open up, and
  // "还原" only after an edit, closing again right after a restore (the new editor loads afresh).
  void controlsFollowReadinessAndEdits() {
    CropHost host;
    SquareAvatarCropToolbar* toolbar = host.page->toolbar();
    // Nothing waits between building the host and these checks, so they see the page before its
    // editor has loaded.
    QVERIFY(!host.state().isEditorReady);
    QVERIFY(!toolbar->rotateButton()->isEnabled());
    QVERIFY(!toolbar->restoreButton()->isEnabled());
    QVERIFY(!toolbar->completeButton()->isEnabled());
    QVERIFY(toolbar->cancelButton()->isEnabled());
    host.key(Qt::Key_Return);
    QVERIFY(!host.state().isCropping);

    QVERIFY(host.waitReady());
    QVERIFY(toolbar->rotateButton()->isEnabled());
    QVERIFY(toolbar->completeButton()->isEnabled());
    QVERIFY(!toolbar->restoreButton()->isEnabled());

    // Four quarter turns add up to 0 again, yet `hasEdits` stays true: an edit is remembered even
    // when the picture is back where it began.
    for (int turn = 0; turn < 4; ++turn) toolbar->rotateButton()->click();
    QCOMPARE(host.state().quarterTurns, 0);
    QVERIFY(host.state().hasEdits);
    QVERIFY(toolbar->restoreButton()->isEnabled());

    toolbar->restoreButton()->click();
    // The first restore raises `revision` from 0 to 1. Readiness is lost with it, which is why
    // turning is off again until the second waitReady().
    QCOMPARE(host.state().revision, 1);
    QVERIFY(!host.state().hasEdits);
    QVERIFY(!toolbar->restoreButton()->isEnabled());
    QVERIFY(!toolbar->rotateButton()->isEnabled());
    QVERIFY(host.waitReady());
    QVERIFY(!toolbar->restoreButton()->isEnabled());

    // A recorded gesture (the wheel) counts as an edit.
    AvatarCropEditor* editor = host.page->canvas()->editor();
    // The editor pointer is fetched after the restore, because a pointer from before would belong
    // to the replaced editor. An angle delta of 120 is one wheel notch, and sendEvent() delivers
    // it at once, so the state can be checked without waiting.
    QWheelEvent wheel(QPointF(editor->rect().center()), editor->mapToGlobal(QPointF(editor->rect().center())), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor, &wheel);
    QVERIFY(host.state().hasEdits);
    QVERIFY(toolbar->restoreButton()->isEnabled());
  }

  // Enter twice crops once; the route ends with the square; the callback runs once before.
  void enterTwiceCropsOnce() {
    CropHost host;
    QVERIFY(host.waitReady());
    // Qt has separate codes for the main Return key and the keypad Enter key; using one of each
    // shows that both reach the same guard. `isCropping` is already set when the first key call
    // returns.
    host.key(Qt::Key_Return);
    QVERIFY(host.state().isCropping);
    host.key(Qt::Key_Enter);
    QVERIFY(!host.page->toolbar()->cancelButton()->isEnabled());
    QVERIFY(waitUntil([&] { return host.result->done; }));
    QCOMPARE(host.completions, 1);
    const QImage cropped = QImage::fromData(host.result->value.toByteArray());
    // The square covers source columns 10 to 29. Output column 0 is therefore source column 10, in
    // the red half, and output column 19 is source column 29, in the blue half.
    QCOMPARE(cropped.size(), QSize(20, 20));
    QCOMPARE(cropped.pixelColor(0, 10), QColor(Qt::red));
    QCOMPARE(cropped.pixelColor(19, 10), QColor(Qt::blue));
  }

  // One left turn: the red half (left) comes to the bottom, the blue half to the top.
  void leftTurnGivesCounterClockwiseLayout() {
    CropHost host;
    QVERIFY(host.waitReady());
    host.page->toolbar()->rotateButton()->click();
    host.key(Qt::Key_Return);
    QVERIFY(waitUntil([&] { return host.result->done; }));
    const QImage turned = QImage::fromData(host.result->value.toByteArray());
    QCOMPARE(turned.size(), QSize(20, 20));
    // Turning left moves the right edge to the top: source column 29 (blue) becomes row 0 and
    // column 10 (red) becomes row 19.
    QCOMPARE(turned.pixelColor(10, 0), QColor(Qt::blue));
    QCOMPARE(turned.pixelColor(10, 19), QColor(Qt::red));
  }

  // Without a turn the editor's bytes pass untouched, whatever they are.
  void noTurnReturnsEditorBytes() {
    CropHost host;
    QVERIFY(host.waitReady());
    // beginCrop() on the view model enters the cropping state without asking the editor for a
    // picture, so the test can hand in its own result. The text is no decodable image, so decoding
    // and encoding it again could not give the same bytes.
    QVERIFY(host.page->viewModel()->beginCrop());
    const QByteArray editorBytes("exactly these bytes");
    host.page->handleCropped(editorBytes);
    QVERIFY(waitUntil([&] { return host.result->done; }));
    QCOMPARE(host.result->value.toByteArray(), editorBytes);
  }

  // Escape leaves without a result, but not while a crop runs; a failed crop leaves the page usable.
  void escapeAndFailedCrop() {
    CropHost host;
    QVERIFY(host.waitReady());
    // The crop started here has no editor work behind it, so it stays running until
    // handleCropped() ends it. That leaves time to try Escape and pop().
    QVERIFY(host.page->viewModel()->beginCrop());
    host.key(Qt::Key_Escape);
    QVERIFY(!host.navigator->pop());
    QCOMPARE(host.navigator->currentPage(), host.page.data());
    // An empty optional means the crop failed: the cropping state ends and the route stays open
    // for another try.
    host.page->handleCropped(std::nullopt);
    QVERIFY(!host.state().isCropping);
    QVERIFY(host.page->toolbar()->completeButton()->isEnabled());

    host.key(Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return host.result->done; }));
    QVERIFY(!host.result->value.isValid());
    QCOMPARE(host.completions, 0);
  }

  // The rows fit the smaller of width, height and 620. For example, 1280 × 603 gives 603, 4000 ×
  // 3000 gives 620 and a width of 0 gives 0.
  void viewportSide_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<int>("side");
    QTest::newRow("1280x720 window above the toolbar") << QSize(1280, 720 - 117) << 603;
    QTest::newRow("very large") << QSize(4000, 3000) << 620;
    QTest::newRow("narrow") << QSize(300, 900) << 300;
    QTest::newRow("unbounded") << QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) << 620;
    QTest::newRow("empty") << QSize(0, 500) << 0;
  }
  void viewportSide() {
    QFETCH(QSize, available);
    QFETCH(int, side);
    QCOMPARE(SquareAvatarCropCanvas::viewportSide(available), side);
  }

  // Zero width or height draws nothing; otherwise the outline and the marks are flush with the edges.
  void framePainter() {
    for (const QSize size : {QSize(0, 50), QSize(50, 0)}) {
      QImage image(60, 60, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      SquareAvatarCropFramePainter::paint(painter, QSizeF(size));
      painter.end();
      QCOMPARE(image, [] {
        // QImage equality also looks at size and format, so the blank image is made with the same
        // ones.
        QImage empty(60, 60, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
      }());
    }
    // The white samples lie 3 px in from an edge: x = 3 on the left, y = 3 at the top, and x = 96
    // where the last column is 99.
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SquareAvatarCropFramePainter::paint(painter, QSizeF(100, 100));
    painter.end();
    QCOMPARE(image.pixelColor(3, 23), QColor(Qt::white));   // top-left L, vertical bar
    QCOMPARE(image.pixelColor(50, 3), QColor(Qt::white));   // top middle bar
    QCOMPARE(image.pixelColor(96, 50), QColor(Qt::white));  // right middle bar
    QCOMPARE(image.pixelColor(50, 50).alpha(), 0);          // inside stays clear
  }

  // Dragging a corner never shrinks the square below 40 px nor takes it outside the image; zooming out stops
  // where the image still covers the square.
  void editorKeepsTheSquareInside() {
    // The editor has no parent, so the test itself deletes it at the end.
    auto* editor = new AvatarCropEditor;
    editor->resize(400, 400);
    editor->show();
    QImage photo(800, 400, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    editor->setImageBytes(bytes);
    QVERIFY(waitUntil([&] { return editor->status() == AvatarCropStatus::ready; }));
    // The 800 × 400 photo fits the 400 px wide editor at half scale, giving 400 × 200 with its top
    // at y = 100. The largest centred square is then 200 px wide and starts at (100, 100).
    QCOMPARE(editor->cropRect(), QRectF(100, 100, 200, 200));

    const QPoint bottomRight = editor->cropRect().bottomRight().toPoint();
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, bottomRight);
    // This point lies beyond the opposite corner at (100, 100), so the drag would turn the square
    // inside out without the 40 px limit.
    QTest::mouseMove(editor, QPoint(10, 10));
    QCOMPARE(editor->cropRect().width(), 40.0);
    // The same drag goes on outwards. The top-left corner stays at (100, 100) and the image ends
    // at y = 300, so the side stops at 200. Press, moves and release together make one undo step.
    QTest::mouseMove(editor, QPoint(399, 399));
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, QPoint(399, 399));
    QVERIFY(editor->imageRect().contains(editor->cropRect()));
    QCOMPARE(editor->cropRect().width(), 200.0);
    QCOMPARE(editor->undoCount(), 1);

    for (int step = 0; step < 10; ++step) {
      QWheelEvent wheel(QPointF(200, 200), editor->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(editor, &wheel);
    }
    QVERIFY(editor->imageRect().contains(editor->cropRect()));
    // The image is 200 px high, just as high as the square, so there is no room to zoom out. At
    // half scale the 200 px square stands for 400 × 400 source pixels.
    QCOMPARE(editor->zoom(), 1.0);
    QCOMPARE(editor->sourceCropRect().size(), QSize(400, 400));
    delete editor;
  }
};

QTEST_MAIN(TestAvatarCropPage)
#include "tst_avatar_crop_page.moc"
