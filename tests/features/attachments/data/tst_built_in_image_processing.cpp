/*
 * Puts the built-in image code through its whole range with images made in memory: decoding,
 * turning, shrinking and encoding by the processor, then the compressor, the compression service
 * and the format normaliser on top of it. The helpers build the inputs, from plain two-colour
 * pictures to a hand-made PNG with an absurd size. Asynchronous calls go through runTask, and
 * results are mostly decoded again with QImage, so the checks look at real pixels and sizes and
 * not just at flags. Tests that need files on disk own a Files object, which must outlive the
 * services and paths made from it.
 */
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/domain/image_compression_service.h"
#include "features/attachments/domain/image_format_normalization_service.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Encodes in memory through a QBuffer that fills the array as the writer works. The format needs a
// Qt plugin that can write it; without one the array stays empty.
QByteArray encoded(const QImage& image, const char* format, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

// The left half is red and the right half blue, so a turn or a mirror shows in the pixels, which a
// single colour would hide. The split is at width / 2: a width of 40 gives red for x 0 to 19 and
// blue from 20.
QImage halves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < height; ++y) {
    for (int x = width / 2; x < width; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  }
  return image;
}

// A JPEG with an EXIF block that asks viewers to turn the image 90° clockwise.
QByteArray jpegRotatedClockwise(const QImage& image) {
  const QByteArray jpeg = encoded(image, "jpeg");
  const QByteArray exif = QByteArray::fromHex(
      "FFE10022"
      "457869660000"
      "4D4D002A00000008"
      "0001"
      "011200030000000100060000"
      "00000000");
  // The block goes in after the first two bytes, because a JPEG has to open with its
  // start-of-image marker. The encoded data follows unchanged.
  return jpeg.left(2) + exif + jpeg.mid(2);
}

// Bit-by-bit form of the checksum that PNG stores after a chunk. Readers verify it, so the
// hand-made chunks need correct values to get as far as the size check.
quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : data) {
    // The cast matters where char is signed: a byte such as 0x89 would otherwise widen to
    // 0xFFFFFF89 and disturb the upper 24 bits.
    crc ^= quint8(byte);
    // The mask replaces a branch: with the low bit set, 0 - 1 wraps to all ones and the polynomial
    // is applied; with it clear, the mask is 0 and the step is a plain shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG whose header declares 100 000 × 100 000 RGBA pixels (40 GB decoded) with almost no data behind it.
QByteArray decompressionBombPng() {
  // The chunk type is part of this array because a PNG checksum covers type and data, but not the
  // length field.
  QByteArray header("IHDR");
  char size[8];
  qToBigEndian<quint32>(100'000, size);
  qToBigEndian<quint32>(100'000, size + 4);
  header += QByteArray(size, 8) + QByteArray::fromHex("0806000000");
  char length[4];
  char crc[4];
  // The length counts the data alone, without the type: 4 bytes of width, 4 of height and 5 more
  // make 13.
  qToBigEndian<quint32>(13, length);
  qToBigEndian<quint32>(crc32(header), crc);
  QByteArray idat("IDAT");
  char idatLength[4];
  char idatCrc[4];
  const QByteArray deflated = QByteArray::fromHex("789c0300000000001");  // truncated deflate stream
  // Length and checksum are taken from the actual bytes, so the chunk stays consistent if the hex
  // above changes.
  qToBigEndian<quint32>(quint32(deflated.size()), idatLength);
  qToBigEndian<quint32>(crc32(idat + deflated), idatCrc);
  return QByteArray::fromHex("89504E470D0A1A0A") + QByteArray(length, 4) + header + QByteArray(crc, 4) +
         QByteArray(idatLength, 4) + idat + deflated + QByteArray(idatCrc, 4);
}

// An empty result becomes a null image of size 0 × 0, so a size comparison fails with a readable
// message instead of reading an empty optional.
QImage decodedResult(const std::optional<ImageProcessingResult>& result) {
  return result ? QImage::fromData(result->bytes) : QImage();
}

// Holds separate directories for the inputs and for what the services write, so a test can tell an
// untouched file from a new one. Both are deleted with the object, and the paths handed out end
// with it.
struct Files {
  QTemporaryDir dir;
  QTemporaryDir temp;

  // The name on disk differs from the recorded one on purpose: "a.png" is stored as "f_a.png", and
  // an empty name as "unnamed". Code that took the display name from the path would therefore be
  // noticed. The MIME type is recorded as given, even when it contradicts the bytes.
  LocalAttachmentFile write(const QString& name, const QByteArray& bytes, const QString& mimeType) const {
    const QString path = dir.filePath(name.isEmpty() ? QStringLiteral("unnamed") : QStringLiteral("f_") + name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return {path, name, mimeType, bytes.size(), ChatAttachmentKind::image};
  }

  // The service keeps a callback that captures this, so it must not outlive the Files object.
  // Calling normalize on the returned temporary inside runTask works because the temporary lives
  // to the end of the full expression.
  ImageFormatNormalizationService normaliser() const {
    return ImageFormatNormalizationService(std::make_shared<PlatformJpegImageEncoder>(),
                                           std::make_shared<BuiltInImageFormatProbe>(), [this] { return temp.path(); });
  }
};

}  // namespace

class TestBuiltInImageProcessing : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void shrinksLongerSideOnly_data() {
    QTest::addColumn<QSize>("input");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<QSize>("output");
    QTest::newRow("fits") << QSize(100, 50) << 4096 << QSize(100, 50);
    // The shorter side is rounded, not cut off: 3000 × 2048 / 5000 = 1228.8 gives 1229.
    QTest::newRow("landscape") << QSize(5000, 3000) << 2048 << QSize(2048, 1229);
    QTest::newRow("portrait") << QSize(30, 3000) << 1000 << QSize(10, 1000);
    // 1 × 1000 / 4000 = 0.25 would round to 0, which is no valid image, so a side never falls
    // below one pixel here.
    QTest::newRow("sliver keeps a pixel") << QSize(4000, 1) << 1000 << QSize(1000, 1);
    // A limit of 0 switches shrinking off; it does not mean a size of zero.
    QTest::newRow("no limit") << QSize(300, 200) << 0 << QSize(300, 200);
  }
  void shrinksLongerSideOnly() {
    QFETCH(QSize, input);
    QFETCH(int, maxSide);
    QFETCH(QSize, output);
    QCOMPARE(BuiltInImageProcessor::targetSize(input, maxSide), output);
    BuiltInImageProcessor processor;
    const auto result = runTask(
        processor.process(encoded(halves(input.width(), input.height()), "jpeg"), maxSide, ImageOutputFormat::jpeg, 90),
        20'000);
    // This check has to come first: QCOMPARE leaves the test on a mismatch, so the next line does
    // not read a missing result.
    QCOMPARE(decodedResult(result).size(), output);
    QCOMPARE(result->mimeType, QStringLiteral("image/jpeg"));
  }

  void appliesExifOrientation() {
    BuiltInImageProcessor processor;
    const QImage image =
        decodedResult(runTask(processor.process(jpegRotatedClockwise(halves(40, 20)), 0, ImageOutputFormat::png, 95)));
    QCOMPARE(image.size(), QSize(20, 40));
    // A clockwise turn moves the left half to the top, so red is expected at y = 5 and blue at y =
    // 35; a turn the other way would swap them. The thresholds leave room for the colour loss of
    // the JPEG input.
    QVERIFY(qRed(image.pixel(10, 5)) > 200 && qBlue(image.pixel(10, 5)) < 60);
    QVERIFY(qBlue(image.pixel(10, 35)) > 200 && qRed(image.pixel(10, 35)) < 60);
    // Shrinking a turned photo keeps its display orientation.
    QCOMPARE(decodedResult(
                 runTask(processor.process(jpegRotatedClockwise(halves(400, 200)), 100, ImageOutputFormat::jpeg, 90)))
                 .size(),
             QSize(50, 100));
  }

  // Quality runs against the compression level. The expected values fit (100 - quality) × 9 / 100,
  // rounded: 82 gives 1.62 and so 2, 58 gives 3.78 and so 4. A quality above 100 is held at level
  // 0.
  void pngLevels() {
    QCOMPARE(BuiltInImageProcessor::pngCompressionLevel(95), 0);
    QCOMPARE(BuiltInImageProcessor::pngCompressionLevel(82), 2);
    QCOMPARE(BuiltInImageProcessor::pngCompressionLevel(58), 4);
    QCOMPARE(BuiltInImageProcessor::pngCompressionLevel(0), 9);
    QCOMPARE(BuiltInImageProcessor::pngCompressionLevel(140), 0);
  }

  // The level reaches the encoder: each higher level gives a file no larger, and level 9 a much smaller one than
  // level 0 (stored blocks).
  void pngLevelsReachTheEncoder() {
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * y) % 256, (x + y) % 256, (x / 8) * 8));
    }
    // A PNG source loses nothing, so the exact pixel comparison below is possible; a JPEG source
    // would already differ from the image.
    const QByteArray source = encoded(image, "png");
    qsizetype previous = -1;
    QList<qsizetype> sizes;
    // Falling quality means rising levels, 0, 2, 4 and 9, which the size comparison with the
    // previous round relies on. The first round has nothing to compare with, hence the -1.
    for (int quality : {95, 82, 58, 0}) {
      const BuiltInImageProcessingOutcome outcome =
          BuiltInImageProcessor::processNow({source, ImageOutputFormat::png, quality, 0});
      QVERIFY(outcome.result);
      // PNG is lossless at any level, so the pixels must match exactly. The decoder may choose
      // another pixel format, so the image is converted before comparing.
      QCOMPARE(QImage::fromData(outcome.result->bytes).convertToFormat(QImage::Format_RGB32), image);
      sizes << outcome.result->bytes.size();
      if (previous >= 0) QVERIFY2(outcome.result->bytes.size() <= previous, qPrintable(QString::number(quality)));
      previous = outcome.result->bytes.size();
    }
    QVERIFY(sizes.last() * 2 < sizes.first());
  }

  // A header that declares billions of pixels is refused with a clear error before any pixel memory is taken,
  // on every path: processing, probing and compressing.
  void decompressionBombFailsClearly() {
    const QByteArray bomb = decompressionBombPng();
    BuiltInImageProcessor processor;
    // Caught by hand because the message is checked too, and the throws macro does not hand over
    // the exception.
    try {
      runTask(processor.process(bomb, 2048, ImageOutputFormat::jpeg, 90));
      QFAIL("expected a refusal");
    } catch (const ImageDimensionsLimitException& refusal) {
      QCOMPARE(refusal.message(), QStringLiteral("图片尺寸过大，无法发送"));
    }
    Files files;
    const LocalAttachmentFile file = files.write(QStringLiteral("bomb.png"), bomb, QStringLiteral("image/png"));
    QVERIFY_THROWS_EXCEPTION(ImageDimensionsLimitException, runTask(files.normaliser().normalize(file)));
    // The lambda refers to files, which is declared earlier and so is destroyed after the service.
    ImageCompressionService compression(std::make_shared<PlatformImageCompressorAdapter>(),
                                        [&] { return files.temp.path(); });
    QVERIFY_THROWS_EXCEPTION(ImageDimensionsLimitException,
                             runTask(compression.prepareForUpload(file, AttachmentPurpose::chatFile)));
  }

  // Data that cannot be decoded gives an empty result, unlike an oversized header, which throws.
  // The second input is a PNG cut to 60 bytes: its header is complete and the size readable, but
  // the pixel data is not, and a partial picture does not count as a result.
  void undecodableGivesNothing() {
    BuiltInImageProcessor processor;
    QVERIFY(!runTask(processor.process(QByteArrayLiteral("not an image"), 100, ImageOutputFormat::jpeg, 90)));
    QVERIFY(!runTask(processor.process(encoded(halves(64, 64), "png").left(60), 100, ImageOutputFormat::png, 90)));
  }

  // Compression keeps PNG as PNG and turns everything else into JPEG, transparent parts white.
  void compressorOutputFormats() {
    Files files;
    QImage transparent(32, 32, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    const LocalAttachmentFile png =
        files.write(QStringLiteral("a.png"), encoded(transparent, "png"), QStringLiteral("image/png"));
    PlatformImageCompressorAdapter adapter;
    // The requested type is matched without regard to case or outer blanks. It also picks the
    // output format: the same PNG file becomes a JPEG in the second call.
    const auto asPng = runTask(adapter.compressWithFile(png.path, 4096, 2048, 58, QStringLiteral(" IMAGE/PNG")));
    QCOMPARE(asPng->extension, QStringLiteral("png"));
    QVERIFY(QImage::fromData(asPng->bytes, "png").hasAlphaChannel());
    const auto asJpeg = runTask(adapter.compressWithFile(png.path, 4096, 2048, 90, QStringLiteral("image/jpeg")));
    QCOMPARE(asJpeg->mimeType, QStringLiteral("image/jpeg"));
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would give
    // lightness 0. White shows that the picture was laid on a white ground first.
    QCOMPARE(QColor(QImage::fromData(asJpeg->bytes, "jpeg").pixel(16, 16)).lightness(), 255);
  }

  void normalisation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("outName");  // empty: refused as unsupported
    QTest::addColumn<QString>("outMimeType");
    QTest::addColumn<bool>("converted");
    const QImage image = halves(16, 8);
    // An accepted JPEG keeps even its informal type "image/jpg"; nothing is rewritten.
    QTest::newRow("jpeg as it is") << QStringLiteral("a.jpeg") << encoded(image, "jpeg") << QStringLiteral("image/jpg")
                                   << QStringLiteral("a.jpeg") << QStringLiteral("image/jpg") << false;
    // The bytes outweigh name and type: both are corrected to PNG while the file itself stays
    // where it is.
    QTest::newRow("png named jpg") << QStringLiteral("photo.jpg") << encoded(image, "png")
                                   << QStringLiteral("image/jpeg") << QStringLiteral("photo.png")
                                   << QStringLiteral("image/png") << false;
    // Qt writes no GIF: a 1 × 1 GIF by hand.
    const QByteArray gif = QByteArray::fromHex(
        "47494638396101000100800000000000FFFFFF21F90401000000002C000000000100010000"
        "02024401003B");
    QTest::newRow("gif typed png") << QStringLiteral("anim.gif") << gif << QStringLiteral("image/png")
                                   << QStringLiteral("anim.gif") << QStringLiteral("image/gif") << false;
    QTest::newRow("webp") << QStringLiteral("sticker.webp") << encoded(image, "webp") << QStringLiteral("image/webp")
                          << QStringLiteral("sticker.jpg") << QStringLiteral("image/jpeg") << true;
    // A leading dot does not start an extension here, so ".bmp" counts as the whole base name and
    // ".jpg" is added instead of replacing it.
    QTest::newRow("bmp with a leading dot only")
        << QStringLiteral(".bmp") << encoded(image, "bmp") << QStringLiteral("image/bmp") << QStringLiteral(".bmp.jpg")
        << QStringLiteral("image/jpeg") << true;
    QTest::newRow("heic the codec cannot read") << QStringLiteral("IMG_1.HEIC") << QByteArray(64, '\x01')
                                                << QStringLiteral("image/heic") << QString() << QString() << false;
    // Refused for its format, whether or not Qt has a plugin that could decode it.
    QTest::newRow("tiff is not convertible") << QStringLiteral("scan.tiff") << encoded(image, "tiff")
                                             << QStringLiteral("image/tiff") << QString() << QString() << false;
    QTest::newRow("text named png") << QStringLiteral("fake.png") << QByteArray("hello") << QStringLiteral("image/png")
                                    << QString() << QString() << false;
  }
  void normalisation() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mimeType);
    QFETCH(QString, outName);
    QFETCH(QString, outMimeType);
    QFETCH(bool, converted);
    Files files;
    const LocalAttachmentFile input = files.write(name, bytes, mimeType);
    if (outName.isEmpty()) {
      try {
        runTask(files.normaliser().normalize(input), 20'000);
        QFAIL("expected a refusal");
      } catch (const UnsupportedAttachmentImageFormatException& refusal) {
        QCOMPARE(refusal.message(), QStringLiteral("暂不支持该图片格式"));
      }
      return;
    }
    const LocalAttachmentFile out = runTask(files.normaliser().normalize(input), 20'000);
    QCOMPARE(out.fileName, outName);
    QCOMPARE(out.mimeType, outMimeType);
    QCOMPARE(out.kind, ChatAttachmentKind::image);
    // Without conversion the service hands back the same file; at most the name and type in the
    // record change.
    if (!converted) {
      QCOMPARE(out.path, input.path);
      QCOMPARE(out.sizeBytes, input.sizeBytes);
      return;
    }
    QCOMPARE(QFileInfo(out.path).absolutePath(), QDir(files.temp.path()).absolutePath());
    // The stored name carries a prefix that ends in an underscore, so just its end can be
    // compared, while fileName above is the plain display name.
    QVERIFY(QFileInfo(out.path).fileName().endsWith(QLatin1Char('_') + outName));
    QCOMPARE(out.sizeBytes, QFileInfo(out.path).size());
    QFile written(out.path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QImage::fromData(written.readAll(), "jpeg").size(), QSize(16, 8));
  }
};

QTEST_GUILESS_MAIN(TestBuiltInImageProcessing)
#include "tst_built_in_image_processing.moc"
