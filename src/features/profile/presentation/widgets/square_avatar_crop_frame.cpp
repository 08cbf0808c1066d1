/*
 * Draws the outline and marks of the crop square. The drawing is a static function that needs only
 * a painter and a size, and the widget merely calls it with its own size, so the same picture can
 * be painted elsewhere without a widget.
 */
#include "features/profile/presentation/widgets/square_avatar_crop_frame.h"

#include <QPainter>

#include "core/theme/fixed_colors.h"

namespace tovan {

void SquareAvatarCropFramePainter::paint(QPainter& painter, QSizeF size) {
  const double w = size.width();
  const double h = size.height();
  if (w <= 0 || h <= 0) return;
  const QColor white = QColor::fromRgba(fixed_colors::kAvatarCropForeground);
  // The pen, brush and render hint are changed below, and the caller gets them back as they were.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(white);
  pen.setWidthF(1);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The half-pixel inset keeps the 1 px line within the outermost pixels instead of being cut off
  // at the edge.
  painter.drawRect(QRectF(QPointF(0.5, 0.5), QPointF(w - 0.5, h - 0.5)));
  const double l = kMarkLength;
  const double t = kMarkThickness;
  // Each mark is x, y, width and height. In a square of 300, the top right bars start at x 276 and
  // 296, and the middle bar on top runs from 138 to 162.
  const QRectF marks[] = {// Corners: a bar along the horizontal edge and one along the vertical edge.
                          {0, 0, l, t},
                          {0, 0, t, l},  // top left
                          {w - l, 0, l, t},
                          {w - t, 0, t, l},  // top right
                          {0, h - t, l, t},
                          {0, h - l, t, l},  // bottom left
                          {w - l, h - t, l, t},
                          {w - t, h - l, t, l},  // bottom right
                                                 // Middles of the sides.
                          {(w - l) / 2, 0, l, t},
                          {(w - l) / 2, h - t, l, t},
                          {0, (h - l) / 2, t, l},
                          {w - t, (h - l) / 2, t, l}};
  for (const QRectF& mark : marks) painter.fillRect(mark, white);
  painter.restore();
}

SquareAvatarCropFrame::SquareAvatarCropFrame(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("squareAvatarCropFrame"));
  setAccessibleName(QStringLiteral("裁剪头像"));
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // Without a background of its own, the frame leaves the picture beneath it visible.
  setAttribute(Qt::WA_NoSystemBackground, true);
}

void SquareAvatarCropFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  SquareAvatarCropFramePainter::paint(painter, QSizeF(size()));
}

}  // namespace tovan
