/*
 * Checks the widgets and helpers that show attachments in a conversation: the sizes and hit areas
 * of image grids and file cards, their painting, the recovery of a missing local image, and the
 * dialogs around them. AttachmentMessageView is driven without a window: inputs are set, layout
 * computes the geometry, and only then are rectangles read, points hit-tested or the view painted
 * into a QImage. Pixel checks read colours back from that image. Image loading goes on in the
 * background and is driven by painting, so those tests paint again and again while events are
 * processed. A new image cache is installed before each test and data row.
 */
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/attachments/domain/attachment_file_size.h"
#include "features/attachments/presentation/attachment_confirm_sheet.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "features/attachments/presentation/attachment_message_view.h"
#include "features/attachments/presentation/attachment_permission_dialog.h"
#include "features/attachments/presentation/image_preview_page.h"
#include "shared/widgets/v4_theme_colors.h"

using namespace tovan;

namespace {

// The item has a path but no resolver, so when the path leads nowhere there is nobody to ask.
AttachmentImageItem itemAt(const QString& path) {
  AttachmentImageItem item;
  item.localPath = path;
  return item;
}

// The paths lead nowhere on purpose: geometry depends on how many images there are, not on their
// pixels. Leaving maxWidth out hands the choice of width to the view.
AttachmentMessageInputs imageMessage(int count, std::optional<QString> caption = {},
                                     std::optional<double> maxWidth = {}) {
  AttachmentMessageInputs inputs;
  // Spaces and a capital are put in deliberately, so the tests built on this helper also need the
  // view to normalise the kind.
  inputs.kind = QStringLiteral(" Image ");
  for (int i = 0; i < count; ++i) inputs.images << itemAt(QStringLiteral("/nowhere/%1.png").arg(i));
  inputs.caption = std::move(caption);
  inputs.maxWidth = maxWidth;
  return inputs;
}

// One solid colour in a lossless format, so a pixel read back after scaling can be compared
// exactly. QImage picks the format from the suffix, so the name has to end in .png.
QString writePng(const QTemporaryDir& dir, const QString& name, const QColor& color) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(color);
  const QString path = dir.filePath(name);
  image.save(path);
  return path;
}

// Relative luminance as used for web contrast: each sRGB channel is made linear, then weighted by
// how bright it looks. The weights add up to 1, so white gives 1 and black 0.
double luminance(const QColor& color) {
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The order of the two colours does not matter, since the lighter one always goes on top. White on
// black gives 1.05 / 0.05 = 21, and equal colours give 1.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between a pixel of the button and its fill (sampled above the label): the label.
double labelContrast(const QImage& canvas, const QRect& button) {
  // Half a height in from the left gets past a rounded end, and an eighth of the height down is
  // above the text. For a button 32 pixels high that is 16 to the right and 4 down.
  const QColor fill = canvas.pixelColor(button.left() + button.height() / 2, button.top() + button.height() / 8);
  // 1 is the lowest possible contrast, so a button whose label is missing or has the fill's colour
  // stays close to it and fails the caller's threshold.
  double best = 1;
  // The scan leaves out the outermost rows and half a height at each end, so that the card behind
  // rounded corners or an edge line is not mistaken for the label.
  for (int y = button.top() + 2; y < button.bottom() - 1; ++y) {
    for (int x = button.left() + button.height() / 2; x < button.right() - button.height() / 2; ++x) {
      best = std::max(best, contrast(canvas.pixelColor(x, y), fill));
    }
  }
  return best;
}

// Paints the image into a canvas and answers the colour at its centre.
QColor paintCentre(ResolvedAttachmentImage& image) {
  QImage canvas(60, 60, QImage::Format_ARGB32_Premultiplied);
  // A transparent start means that an image that paints nothing can't be mistaken for the expected
  // red.
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // Painting does more than draw: it is also what makes a missing file get noticed and asked for,
  // which is why the tests call this helper repeatedly.
  image.paint(painter, QRectF(0, 0, 60, 60), 0, V4ThemeColors::light());
  painter.end();
  return canvas.pixelColor(30, 30);
}

}  // namespace

class TestAttachmentMessageView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls this before each data row too, so an image or a failed load remembered by the
  // cache can't leak from one case into the next.
  void init() { AttachmentImageCache::setInstance(new AttachmentImageCache()); }
  void cleanup() { AttachmentImageCache::setInstance(nullptr); }

  void fileSizes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Zero bytes is shown as an unknown size, not as "0 B".
    QTest::newRow("0") << qint64(0) << QStringLiteral("未知大小");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
    // The unit is picked from the byte count before rounding: 1048575 / 1024 is 1023.999, which
    // stays in KB and rounds to 1024.0.
    QTest::newRow("1 MiB - 1") << qint64(1048575) << QStringLiteral("1024.0 KB");
    QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MB");
  }
  void fileSizes() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatAttachmentFileSize(bytes), text);
  }

  void imageLayouts_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("cellSide");
    QTest::addColumn<QSize>("size");
    // With an empty list the view falls back to its single image, so one cell is still laid out
    // and can be hit.
    QTest::newRow("none: the view's own image") << 0 << 1 << 180 << QSize(180, 180);
    QTest::newRow("one") << 1 << 1 << 180 << QSize(180, 180);
    // Two cells of 100 and a gap of 4 make the width of 204.
    QTest::newRow("two: 2 columns") << 2 << 2 << 100 << QSize(204, 100);
    // Three cells and two gaps take 3 * 65 + 2 * 4 = 203, one pixel less than the width of 204,
    // because (204 - 8) / 3 = 65.3 is cut to 65.
    QTest::newRow("three: one row of 3") << 3 << 3 << 65 << QSize(204, 65);
    // Only nine cells are laid out, so the height is three rows of 65 and two gaps, 203.
    QTest::newRow("twelve: the first 9") << 12 << 9 << 65 << QSize(204, 3 * 65 + 2 * 4);
  }
  void imageLayouts() {
    QFETCH(int, count);
    QFETCH(int, cells);
    QFETCH(int, cellSide);
    QFETCH(QSize, size);
    AttachmentMessageView view;
    AttachmentMessageInputs inputs = imageMessage(count);
    // Set in all rows, including those with a list: there the cell count shows that the list wins
    // and this image is not added to it.
    inputs.image = itemAt(QStringLiteral("/own.png"));
    view.setInputs(inputs);
    QCOMPARE(view.layout(600), size);
    QCOMPARE(view.imageRects().size(), cells);
    QCOMPARE(view.imageRects().first().width(), cellSide);
    QCOMPARE(view.imageRects().first().height(), cellSide);
    // QRect::right() is left + width - 1, hence the extra 1. For two cells of 100 starting at 0
    // and 104 this is 104 - 99 - 1 = 4.
    if (cells > 1) QCOMPARE(view.imageRects()[1].left() - view.imageRects()[0].right() - 1, 4);
    const AttachmentMessageHit hit = view.hitTest(view.imageRects().last().center());
    QCOMPARE(hit.kind, AttachmentMessageHit::Kind::image);
    // The index counts the cells shown: twelve images end at 8, not at 11.
    QCOMPARE(hit.imageIndex, cells - 1);
  }

  void captionBubble() {
    AttachmentMessageView view;
    // A caption of spaces alone counts as no caption, so no bubble is laid out.
    view.setInputs(imageMessage(3, QStringLiteral("   ")));
    view.layout(600);
    QVERIFY(view.captionBubbleRect().isNull());
    view.setInputs(imageMessage(3, QStringLiteral("三张照片"), 150));
    // The wish for 150 is narrower than the grid of three images. The limit does not go below the
    // grid's own 204.
    QCOMPARE(view.captionLimit(), 204);
    view.layout(600);
    QVERIFY(!view.captionBubbleRect().isNull());
    QVERIFY(view.captionBubbleRect().width() <= 212);
    // Eighty wide characters need far more than one line of 300, so the bubble grows exactly to
    // its limit and wraps there.
    view.setInputs(imageMessage(3, QString(80, QChar(0x5B57)), 300));
    QCOMPARE(view.captionLimit(), 300);
    view.layout(600);
    QCOMPARE(view.captionBubbleRect().width(), 300);
  }

  // A view paints its caption and file name after a change as a new view with the same inputs paints them.
  void repaintAfterAChangeMatchesAFreshView_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("textScale");
    const QString caption = QString(60, QChar(0x5B57));
    const QString name = QString(80, QLatin1Char('n')) + QStringLiteral(".pdf");
    // The first inputs hold 60 and 80 repeated characters. The rows replace them with as many
    // others, so a view that reuses prepared text because its length is unchanged would be found
    // out.
    QTest::newRow("image caption") << QStringLiteral("image") << QString(60, QChar(0x6587)) << QString() << 1.0;
    QTest::newRow("file caption") << QStringLiteral("pdf") << QString(60, QChar(0x6587)) << name << 1.0;
    QTest::newRow("file name") << QStringLiteral("pdf") << caption
                               << QString(80, QLatin1Char('w')) + QStringLiteral(".pdf") << 1.0;
    // Caption and name equal the first inputs here, so the scale is the only thing that differs
    // and has to be enough to refresh the text.
    QTest::newRow("text scale") << QStringLiteral("pdf") << caption << name << 1.3;
  }

  void repaintAfterAChangeMatchesAFreshView() {
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QString, fileName);
    QFETCH(double, textScale);
    // Both views get their inputs from here, so they can only differ in what one of them kept from
    // an earlier paint.
    const auto inputs = [&](const QString& captionText, const QString& name) {
      AttachmentMessageInputs in = kind == QStringLiteral("image") ? imageMessage(1) : AttachmentMessageInputs();
      in.kind = kind;
      in.fileName = name;
      in.sizeBytes = 2048;
      in.caption = captionText;
      in.maxWidth = 300;
      return in;
    };
    const auto painted = [](AttachmentMessageView& view) {
      // The canvas takes its size from layout, which also makes sure that layout has run before
      // paint.
      QImage canvas(view.layout(600), QImage::Format_ARGB32_Premultiplied);
      canvas.fill(Qt::white);
      QPainter painter(&canvas);
      view.paint(painter, QPoint(), V4ThemeColors::of(nullptr));
      return canvas;
    };
    // The text scale belongs to the whole process. The guard puts it back even when QCOMPARE
    // leaves the function early, so a failing row can't change the later ones.
    const auto restoreScale = qScopeGuard([] { Appearance::instance().setTextScale(1.0); });
    AttachmentMessageView view;
    view.setInputs(inputs(QString(60, QChar(0x5B57)), QString(80, QLatin1Char('n')) + QStringLiteral(".pdf")));
    // This first paint is needed to let the view prepare and keep its text. Without it there would
    // be nothing stale to detect.
    painted(view);
    Appearance::instance().setTextScale(textScale);
    view.setInputs(inputs(caption, fileName));
    AttachmentMessageView fresh;
    fresh.setInputs(inputs(caption, fileName));
    // The images are compared by size and pixels, so a stale line break or a leftover glyph is
    // enough to fail.
    QCOMPARE(painted(view), painted(fresh));
  }

  void fileCard() {
    AttachmentMessageView view;
    AttachmentMessageInputs inputs;
    inputs.kind = QStringLiteral("pdf");
    inputs.fileName = QString(200, QLatin1Char('n')) + QStringLiteral(".pdf");
    inputs.sizeBytes = 2048;
    inputs.hasOpen = false;
    // An absent width and a width of 0 must act the same: both leave the card at 260, even with
    // 800 available and a name of 200 characters.
    for (const std::optional<double>& width : {std::optional<double>(), std::optional<double>(0)}) {
      inputs.maxWidth = width;
      view.setInputs(inputs);
      QCOMPARE(view.fileCardLimit(), 260);
      QCOMPARE(view.layout(800).width(), 260);
    }
    QVERIFY(!view.openButtonRect().isNull());
    // Without an open action the button keeps its place in the layout but no longer answers to a
    // hit, while download next to it still does.
    QCOMPARE(view.hitTest(view.openButtonRect().center()).kind, AttachmentMessageHit::Kind::none);
    QCOMPARE(view.hitTest(view.downloadButtonRect().center()).kind, AttachmentMessageHit::Kind::download);
    QCOMPARE(attachmentFileIcon(QStringLiteral("word")).asset,
             QStringLiteral("assets/images/attachments/document.svg"));
    // An archive has no icon of its own here and gets the general file icon.
    QCOMPARE(attachmentFileIcon(QStringLiteral("zip")).asset, QStringLiteral("assets/images/attachments/file.svg"));
  }

  // The buttons' labels stay legible on the card in both themes, whatever the file kind's colour; a disabled
  // button differs from an enabled one.
  void fileCardButtonsReadInBothThemes_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("ratio");
    for (const bool dark : {false, true}) {
      for (const char* kind : {"pdf", "word", "zip"}) {
        for (const int ratio : {1, 2}) {
          // Two themes, three kinds and two pixel ratios give twelve rows, with names such as
          // "dark pdf @2x".
          QTest::addRow("%s %s @%dx", dark ? "dark" : "light", kind, ratio)
              << dark << QString::fromLatin1(kind) << ratio;
        }
      }
    }
  }
  // Also written to $TOVAN_GALLERY_DIR when it is set, for checking the look by eye.
  void fileCardButtonsReadInBothThemes() {
    QFETCH(bool, dark);
    QFETCH(QString, kind);
    QFETCH(int, ratio);
    // The colours are built for the row's theme and handed to paint, so the process-wide
    // appearance stays as it is and needs no restoring.
    const V4ThemeColors colors = V4ThemeColors::forTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light());
    AttachmentMessageInputs inputs;
    inputs.kind = kind;
    inputs.fileName = QStringLiteral("季度报告.") + kind;
    inputs.sizeBytes = 4096;
    const AttachmentFileIcon icon = attachmentFileIcon(kind);
    inputs.iconAsset = icon.asset;
    inputs.accentColor = icon.color;
    // This turns the open button off while download stays on, so one card shows both states side
    // by side for the comparison at the end.
    inputs.hasOpen = false;
    AttachmentMessageView view;
    view.setInputs(inputs);
    const QSize size = view.layout(600);
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // Has to be set before the painter starts. The view then goes on drawing in logical units,
    // while the canvas holds ratio times as many pixels each way.
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(colors.pageBackground);
    QPainter painter(&canvas);
    // Painted at the origin, so the view's rectangles match the canvas without an offset.
    view.paint(painter, QPoint(0, 0), colors);
    painter.end();
    const QString gallery = qEnvironmentVariable("TOVAN_GALLERY_DIR");
    if (!gallery.isEmpty()) {
      canvas.save(QDir(gallery).filePath(QStringLiteral("file_card_%1_%2_%3x.png")
                                             .arg(kind, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                             .arg(ratio)));
    }

    // The view answers in logical units but pixelColor counts device pixels. At ratio 2 a button
    // at (10, 20) of 80 by 30 becomes one at (20, 40) of 160 by 60.
    const auto devicePixels = [ratio](const QRect& rect) { return QRect(rect.topLeft() * ratio, rect.size() * ratio); };
    const QRect disabled = devicePixels(view.openButtonRect());
    const QRect enabled = devicePixels(view.downloadButtonRect());
    // 3:1, the theme accent's own contrast on a panel: the kind colours and a faded accent fell below it.
    QVERIFY2(labelContrast(canvas, enabled) >= 3.0, qPrintable(QString::number(labelContrast(canvas, enabled))));
    QVERIFY2(labelContrast(canvas, disabled) >= 3.0, qPrintable(QString::number(labelContrast(canvas, disabled))));
    // The same spot that labelContrast samples, clear of the label, so this compares the two fills
    // and not their texts.
    const QPoint fillPoint(enabled.height() / 2, enabled.height() / 8);
    QVERIFY(canvas.pixelColor(disabled.topLeft() + fillPoint) != canvas.pixelColor(enabled.topLeft() + fillPoint));
  }

  // A local file that is gone shows the placeholder, asks once, then shows what the host resolved; a second
  // failure keeps the placeholder and asks no more until the revision changes.
  void missingLocalFileResolvesOnce() {
    QTemporaryDir dir;
    const QString red = writePng(dir, QStringLiteral("red.png"), Qt::red);
    // Shared pointers, because the resolver keeps its own copies and may run after a later event
    // while the test reads the same counter.
    auto answers = std::make_shared<QStringList>(QStringList{red, dir.filePath(QStringLiteral("also-gone.png"))});
    auto calls = std::make_shared<int>(0);
    AttachmentImageItem item;
    item.localPath = dir.filePath(QStringLiteral("gone.png"));
    item.resolveKey = QStringLiteral("m1");
    item.resolve = [answers, calls]() -> QCoro::Task<std::optional<QString>> {
      // Calls past the list repeat the last answer. One call too many then shows up in the counter
      // instead of reading out of range.
      const QString answer = answers->at(std::min<qsizetype>(*calls, answers->size() - 1));
      ++*calls;
      co_return answer;
    };
    ResolvedAttachmentImage image;
    image.configure(item);
    QCOMPARE(*calls, 0);  // a usable-looking path: nothing is asked up front
    // The comma operator paints first and then reads the counter. QTRY_COMPARE repeats the whole
    // expression and processes events in between, so each try gives the item another chance to
    // notice that its file is gone.
    QTRY_COMPARE((paintCentre(image), *calls), 1);
    QTRY_COMPARE(paintCentre(image), QColor(Qt::red));
    QCOMPARE(*calls, 1);

    // The same inputs keep the state; a new revision starts again and its second failure stays a placeholder.
    image.configure(item);
    QCOMPARE(paintCentre(image), QColor(Qt::red));
    // The local file is still gone, so the item asks a second time, and now the answer is a path
    // that does not exist either.
    item.revision = 1;
    image.configure(item);
    QTRY_COMPARE((paintCentre(image), *calls), 2);
    QTest::qWait(0);
    // Proving that nothing more is asked needs time to pass. Each round delivers events, waits for
    // the decoding threads, delivers their results and paints, which gives the item twenty chances
    // to ask a third time.
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      AttachmentImageCache::decodePool().waitForDone();
      QCoreApplication::processEvents();
      paintCentre(image);
    }
    QCOMPARE(*calls, 2);
    QVERIFY(paintCentre(image) != QColor(Qt::red));
  }

  void withoutAnySourceResolvesAtOnce() {
    auto calls = std::make_shared<int>(0);
    AttachmentImageItem item;
    item.resolve = [calls]() -> QCoro::Task<std::optional<QString>> {
      ++*calls;
      co_return std::nullopt;
    };
    ResolvedAttachmentImage image;
    image.configure(item);
    // There is no path to try first, so configure asks by itself, without a paint. The count is
    // checked directly afterwards because a QCoro task starts running when it is called and this
    // one never suspends.
    QCOMPARE(*calls, 1);
    QCOMPARE(image.resolveCalls(), 1);
  }

  void permissionCopy_data() {
    QTest::addColumn<AttachmentPermissionScenario>("scenario");
    QTest::addColumn<AttachmentPermissionStatus>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    using S = AttachmentPermissionScenario;
    using P = AttachmentPermissionStatus;
    // Restricted is looked at before the scenario. Saving has a title of its own in the last row,
    // but here it must get the general one.
    QTest::newRow("restricted wins, even for saving")
        << S::saveImageToGallery << P::restricted << QStringLiteral("需要相册权限")
        << QStringLiteral("当前系统限制了相册访问，请在系统设置中检查权限。");
    QTest::newRow("chat") << S::chatImagePick << P::denied << QStringLiteral("需要相册权限")
                          << QStringLiteral("开启照片权限后才能选择并发送图片。");
    QTest::newRow("agent avatar") << S::agentAvatarPick << P::denied << QStringLiteral("需要相册权限")
                                  << QStringLiteral("开启照片权限后才能选择智能体头像。");
    QTest::newRow("saving") << S::saveImageToGallery << P::denied << QStringLiteral("需要保存照片权限")
                            << QStringLiteral("允许添加照片后才能保存到系统相册。");
  }
  void permissionCopy() {
    QFETCH(AttachmentPermissionScenario, scenario);
    QFETCH(AttachmentPermissionStatus, status);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const AttachmentPermissionCopy copy = attachmentPermissionCopy(scenario, status);
    QCOMPARE(copy.title, title);
    QCOMPARE(copy.body, body);
  }

  void confirmSheetSendsTheCaptionAsTyped() {
    // The last member is left at its default, since neither the detail text nor the buttons tested
    // here depend on it being given.
    LocalAttachmentFile file{QStringLiteral("/d/a.pdf"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                             1048576};
    QStringList sent;
    int reselected = 0;
    AttachmentConfirmSheet sheet(
        file, [&] { ++reselected; }, {}, [&](QString caption) { sent << caption; });
    QCOMPARE(AttachmentConfirmSheet::detailText(file), QStringLiteral("application/pdf · 1.0 MB"));
    QVERIFY(sheet.sendButton()->isEnabled());
    // The field is still empty at this click, and sending must work anyway: a caption is optional.
    QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
    sheet.captionField()->setPlainText(QStringLiteral("   "));
    QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.reselectButton(), Qt::LeftButton);
    // Both captions arrive unchanged, the empty one first and then the three spaces. The sheet
    // does not trim, so whoever receives the caption has to deal with blank text.
    QCOMPARE(sent, (QStringList{QString(), QStringLiteral("   ")}));
    QCOMPARE(reselected, 1);
  }

  void previewClampsItsStartAndSavesTheCurrentImage() {
    QList<ImagePreviewSource> sources{ImagePreviewSource::localFile(QStringLiteral("/a")),
                                      ImagePreviewSource::network(QStringLiteral("https://x.test/b")),
                                      ImagePreviewSource::localFile(QStringLiteral("/c"))};
    // A start before the first image becomes 0, and 7 becomes 2, the last index of three.
    QCOMPARE(ImagePreviewPage(sources, -3, {}, false).currentIndex(), 0);
    QCOMPARE(ImagePreviewPage(sources, 7, {}, false).currentIndex(), 2);
    // With an empty callback and false as the last argument the button does not exist at all, so
    // callers have to check the pointer.
    QVERIFY(!ImagePreviewPage(sources, 0, {}, false).saveButton());
    QStringList saved;
    ImagePreviewPage page(
        sources, 0, [&](QString value) { saved << value; }, true);
    // Two steps lead from index 0 over the network image to index 2. The saved value must then be
    // that of the image on screen, not of the one the page was opened with.
    QTest::keyClick(&page, Qt::Key_Right);
    QTest::keyClick(&page, Qt::Key_Right);
    page.saveButton()->click();
    QCOMPARE(saved, QStringList{QStringLiteral("/c")});
  }
};

// Widgets and text drawing need a full QApplication, which this macro creates.
QTEST_MAIN(TestAttachmentMessageView)
#include "tst_attachment_message_view.moc"
