#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "shared/utils/image_decode_bound.h"

using namespace tovan;

namespace {

// 8300 x 8200 pixels: 272 MB at 32 bits a pixel, above Qt's default bound and within the one of own pictures.
const QSize kBigSize(8300, 8200);

QByteArray bigPng() {
  QImage image(kBigSize, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.write(image);
  return bytes;
}

}  // namespace

class ImageDecodeBoundsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    if (qint64(QImageReader::allocationLimit()) * 1024 * 1024 >= qint64(kBigSize.width()) * kBigSize.height() * 4) {
      QSKIP("Qt's default allocation bound is large enough for the big picture");
    }
    m_png = bigPng();
    QVERIFY(!m_png.isEmpty());
  }

  // The user's own picked picture is prepared at its full size under the larger bound, which does not outlast
  // the decode: the same picture received keeps Qt's default bound and decodes only at the size it is painted.
  void ownPicturesGetTheLargerBoundReceivedOnesTheDefault() {
    const int defaultLimit = QImageReader::allocationLimit();
    const BuiltInImageProcessingOutcome prepared =
        BuiltInImageProcessor::processNow({m_png, ImageOutputFormat::jpeg, 80, kBigSize.width()});
    QVERIFY(prepared.result);
    QByteArray jpeg = prepared.result->bytes;
    QBuffer output(&jpeg);
    output.open(QIODevice::ReadOnly);
    QCOMPARE(QImageReader(&output).size(), kBigSize);
    QCOMPARE(QImageReader::allocationLimit(), defaultLimit);

    {
      QBuffer input(&m_png);
      input.open(QIODevice::ReadOnly);
      QImageReader whole(&input);
      QImage image;
      QVERIFY(!image_decode_bound::read(whole, &image));
    }
    QBuffer input(&m_png);
    input.open(QIODevice::ReadOnly);
    QImageReader painted(&input);
    painted.setScaledSize(QSize(830, 820));
    QImage image;
    QVERIFY(image_decode_bound::read(painted, &image));
    QCOMPARE(image.size(), QSize(830, 820));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("received.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_png);
    file.close();
    const QImage fitted = AttachmentImageCache::decodeFileFitted(path, QSize(400, 300));
    QVERIFY(!fitted.isNull());
    QVERIFY(fitted.width() <= 400 && fitted.height() <= 300);
    QCOMPARE(QImageReader::allocationLimit(), defaultLimit);
  }

 private:
  QByteArray m_png;
};

QTEST_MAIN(ImageDecodeBoundsTest)
#include "tst_image_decode_bounds.moc"
