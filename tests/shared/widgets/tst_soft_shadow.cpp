#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include "shared/widgets/soft_shadow.h"

using namespace tovan;

class SoftShadowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void slicedPictureDrawsTheWholeShadow_data();
  void slicedPictureDrawsTheWholeShadow();
  void stretchedBoxDrawsTheWholeBoxWhereAsked_data();
  void stretchedBoxDrawsTheWholeBoxWhereAsked();
};

namespace {

QImage paintShadow(SoftShadow& shadow, const QRect& box, double radius, const BoxShadow& spec, double ratio) {
  const QSize logical(box.right() + 60, box.bottom() + 60);
  QImage image(QSize(qCeil(logical.width() * ratio), qCeil(logical.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  shadow.paint(painter, box, radius, spec, ratio);
  return image;
}

int largestChannelDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      largest =
          std::max({largest, std::abs(qRed(left[x]) - qRed(right[x])), std::abs(qGreen(left[x]) - qGreen(right[x])),
                    std::abs(qBlue(left[x]) - qBlue(right[x])), std::abs(qAlpha(left[x]) - qAlpha(right[x]))});
    }
  }
  return largest;
}

}  // namespace

void SoftShadowTest::slicedPictureDrawsTheWholeShadow_data() {
  QTest::addColumn<QRect>("box");
  QTest::addColumn<QPointF>("offset");
  QTest::addColumn<double>("ratio");
  QTest::addColumn<bool>("sliced");
  QTest::newRow("card, ratio 1") << QRect(40, 30, 420, 520) << QPointF(0, 12) << 1.0 << true;
  QTest::newRow("card, ratio 2") << QRect(40, 30, 420, 520) << QPointF(0, 12) << 2.0 << true;
  QTest::newRow("fractional position") << QRect(41, 33, 501, 377) << QPointF(0.5, 7.5) << 1.0 << true;
  QTest::newRow("ratio 1.5 keeps the whole picture") << QRect(40, 30, 300, 200) << QPointF(0, 12) << 1.5 << false;
  QTest::newRow("small box keeps the whole picture") << QRect(40, 30, 60, 40) << QPointF(0, 12) << 1.0 << false;
}

// The shadow drawn from the small picture equals the one drawn from a picture of the whole box, pixel for pixel
// within rounding, and its picture is a small fraction of the box's.
void SoftShadowTest::slicedPictureDrawsTheWholeShadow() {
  QFETCH(QRect, box);
  QFETCH(QPointF, offset);
  QFETCH(double, ratio);
  QFETCH(bool, sliced);
  const BoxShadow spec{QColor(20, 30, 60, 70), offset, 24, 0};
  SoftShadow whole(SoftShadow::Slicing::never);
  SoftShadow small;
  const QImage expected = paintShadow(whole, box, 18, spec, ratio);
  const QImage drawn = paintShadow(small, box, 18, spec, ratio);
  QVERIFY(largestChannelDifference(expected, drawn) <= 1);
  const qint64 wholeArea = qint64(whole.pictureSize().width()) * whole.pictureSize().height();
  const qint64 smallArea = qint64(small.pictureSize().width()) * small.pictureSize().height();
  if (sliced) {
    QVERIFY2(smallArea * 4 < wholeArea, qPrintable(QStringLiteral("%1 vs %2").arg(smallArea).arg(wholeArea)));
  } else {
    QCOMPARE(smallArea, wholeArea);
  }
  // Painting again at the same size makes no new picture.
  paintShadow(small, box, 18, spec, ratio);
  QCOMPARE(small.pictureBuilds(), 1);
}

void SoftShadowTest::stretchedBoxDrawsTheWholeBoxWhereAsked_data() {
  QTest::addColumn<double>("ratio");
  QTest::addColumn<QRegion>("only");
  QTest::newRow("all, ratio 1") << 1.0 << QRegion();
  QTest::newRow("all, ratio 2") << 2.0 << QRegion();
  // Strips as a moving band leaves them: across a corner, a side and the middle.
  QRegion strips;
  for (int x = 0; x < 400; x += 64) strips += QRect(x, x / 2, 32, 90);
  QTest::newRow("strips, ratio 1") << 1.0 << strips;
  QTest::newRow("strips, ratio 2") << 2.0 << strips;
}

// A rounded, bordered box drawn from the picture of a small one equals the box drawn whole, pixel for pixel; given
// a region, the parts it leaves out do not take away any of the box inside it.
void SoftShadowTest::stretchedBoxDrawsTheWholeBoxWhereAsked() {
  QFETCH(double, ratio);
  QFETCH(QRegion, only);
  const QRect box(30, 20, 300, 240);
  const auto boxPicture = [ratio](const QSize& size) {
    QPixmap picture(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, QColor(240, 244, 250));
    painter.setPen(QPen(QColor(20, 30, 60, 90), 1));
    painter.drawPath(path);
    return picture;
  };
  const auto canvas = [ratio] {
    QImage image(QSize(qCeil(400 * ratio), qCeil(300 * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
  };
  QImage whole = canvas();
  {
    QPainter painter(&whole);
    painter.drawPixmap(box.topLeft(), boxPicture(box.size()));
  }
  QImage stretched = canvas();
  {
    // As in a paint event, whose region clips the painter.
    QPainter painter(&stretched);
    if (!only.isEmpty()) painter.setClipRegion(only);
    paintStretchedBox(painter, boxPicture(QSize(41, 41)), QRectF(box), 20, only);
  }
  QImage expected = canvas();
  {
    // The whole box, inside the region only.
    QPainter painter(&expected);
    if (!only.isEmpty()) painter.setClipRegion(only);
    painter.drawImage(QPoint(0, 0), whole);
  }
  QCOMPARE(largestChannelDifference(expected, stretched), 0);
}

QTEST_MAIN(SoftShadowTest)
#include "tst_soft_shadow.moc"
