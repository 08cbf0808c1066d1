#include "shared/widgets/soft_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace tovan {
namespace {

// Qt's blur radius for a shadow of the visual system, as applyBoxShadow sets it.
double qtBlurRadius(const BoxShadow& shadow) { return shadow.blurRadius * 1.5; }

// One box blur pass of half width `half` along rows (step 1) or columns (step the line length).
void boxBlurPass(uchar* bits, int lines, int length, qsizetype lineStep, qsizetype step, int half) {
  std::vector<int> values(static_cast<size_t>(length));
  const int window = 2 * half + 1;
  for (int l = 0; l < lines; ++l) {
    uchar* start = bits + l * lineStep;
    for (int i = 0; i < length; ++i) values[size_t(i)] = start[i * step];
    int sum = 0;
    for (int i = -half; i <= half; ++i) sum += (i >= 0 && i < length) ? values[size_t(i)] : 0;
    for (int i = 0; i < length; ++i) {
      start[i * step] = uchar(sum / window);
      const int leaving = i - half;
      const int entering = i + half + 1;
      if (leaving >= 0) sum -= values[size_t(leaving)];
      if (entering < length) sum += values[size_t(entering)];
    }
  }
}

// Three box passes each way: close to a Gaussian blur reaching `reach` pixels.
void blurAlpha(QImage& alpha, int reach) {
  const int half = qMax(1, reach / 3);
  uchar* bits = alpha.bits();
  const qsizetype line = alpha.bytesPerLine();
  for (int pass = 0; pass < 3; ++pass) boxBlurPass(bits, alpha.height(), alpha.width(), line, 1, half);
  for (int pass = 0; pass < 3; ++pass) boxBlurPass(bits, alpha.width(), alpha.height(), 1, line, half);
}

}  // namespace

QMargins SoftShadow::reach(const BoxShadow& shadow) {
  const int blur = int(std::ceil(qtBlurRadius(shadow)));
  const int dx = int(std::ceil(std::abs(shadow.offset.x())));
  const int dy = int(std::ceil(std::abs(shadow.offset.y())));
  return {blur + dx, blur + dy, blur + dx, blur + dy};
}

void SoftShadow::paint(QPainter& painter, const QRect& box, double cornerRadius, const BoxShadow& shadow,
                       double pixelRatio, const QRegion& only) {
  if (box.isEmpty() || !shadow.color.isValid() || shadow.color.alpha() == 0) return;
  const double blur = qtBlurRadius(shadow);
  const int margin = int(std::ceil(blur));
  // Away from the corners every row and column of the shadow reads the same, so for a box large enough the
  // picture is of a small box whose middle row and column stretch: a few kilobytes instead of the box's area.
  // Fractional pixel ratios keep the whole picture, where slice edges could fall between device pixels.
  const int edge = int(std::ceil(cornerRadius)) + 2 * margin + 1;
  const QSize sliced(2 * edge + 1 - 2 * margin, 2 * edge + 1 - 2 * margin);
  const bool nineSlice = m_slicing == Slicing::whenLarge && pixelRatio == std::floor(pixelRatio) &&
                         box.width() > sliced.width() && box.height() > sliced.height();
  const QSize pictureBox = nineSlice ? sliced : box.size();
  if (m_picture.isNull() || m_boxSize != pictureBox || m_pixelRatio != pixelRatio || m_color != shadow.color ||
      m_blurRadius != blur || m_cornerRadius != cornerRadius) {
    const QSize logical = pictureBox + QSize(2 * margin, 2 * margin);
    QImage alpha(QSize(int(std::ceil(logical.width() * pixelRatio)), int(std::ceil(logical.height() * pixelRatio))),
                 QImage::Format_Alpha8);
    alpha.fill(0);
    {
      QPainter shape(&alpha);
      shape.setRenderHint(QPainter::Antialiasing);
      shape.scale(pixelRatio, pixelRatio);
      QPainterPath path;
      path.addRoundedRect(QRectF(QPointF(margin, margin), QSizeF(pictureBox)), cornerRadius, cornerRadius);
      // Only the alpha channel is kept: the shadow's colour made opaque covers the shape.
      shape.fillPath(path, withOpacity(shadow.color, 1.0));
    }
    blurAlpha(alpha, int(std::round(blur * pixelRatio)));
    QImage picture(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(shadow.color);
    {
      QPainter tint(&picture);
      tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      tint.drawImage(0, 0, alpha);
    }
    m_picture = QPixmap::fromImage(std::move(picture));
    m_picture.setDevicePixelRatio(pixelRatio);
    m_boxSize = pictureBox;
    m_pixelRatio = pixelRatio;
    m_color = shadow.color;
    m_blurRadius = blur;
    m_cornerRadius = cornerRadius;
    ++m_builds;
  }
  const QPointF at = QPointF(box.topLeft()) + shadow.offset - QPointF(margin, margin);
  if (!nineSlice) {
    painter.drawPixmap(at, m_picture);
    return;
  }
  paintStretchedBox(painter, m_picture, QRectF(at, QSizeF(box.size() + QSize(2 * margin, 2 * margin))), edge, only);
}

void paintStretchedBox(QPainter& painter, const QPixmap& picture, const QRectF& target, double edge,
                       const QRegion& only) {
  // Three columns and rows each: the edges as drawn, the middle stretched.
  const double targetX[4] = {target.left(), target.left() + edge, target.right() - edge, target.right()};
  const double targetY[4] = {target.top(), target.top() + edge, target.bottom() - edge, target.bottom()};
  const double sourceEdge = edge * picture.devicePixelRatio();
  const double sourceX[4] = {0, sourceEdge, picture.width() - sourceEdge, double(picture.width())};
  const double sourceY[4] = {0, sourceEdge, picture.height() - sourceEdge, double(picture.height())};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const QRectF part(QPointF(targetX[column], targetY[row]), QPointF(targetX[column + 1], targetY[row + 1]));
      const QRectF source(QPointF(sourceX[column], sourceY[row]), QPointF(sourceX[column + 1], sourceY[row + 1]));
      if (only.isEmpty()) {
        painter.drawPixmap(part, picture, source);
        continue;
      }
      // One rectangle of the region at a time: under a rectangular clip the scaled copy covers that rectangle
      // only, where under a clip of many it runs over the whole part.
      const QRect reach = part.toAlignedRect();
      for (const QRect& rect : only) {
        if (!rect.intersects(reach)) continue;
        painter.setClipRect(rect);
        painter.drawPixmap(part, picture, source);
      }
    }
  }
  if (!only.isEmpty()) painter.setClipping(false);
}

}  // namespace tovan
