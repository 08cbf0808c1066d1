/*
 * Draws the avatar backgrounds, glyphs and pictures with a painter the caller supplies, so several
 * views can share one look. An index passes through paletteEntry(), which picks the gradient
 * colours and the glyph together. The functions keep no state of their own, and rounding the
 * corners is left to the clip the caller has set.
 */
#include "shared/widgets/avatar_painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>

#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"

namespace tovan::avatar_painting {
// The remainder of a negative number can be negative, so 6 is added before the second modulo: -1
// stays -1, then becomes 5, a valid array index; 7 gives 1.
int paletteEntry(int placeholderIndex) { return ((placeholderIndex % 6) + 6) % 6; }
QColor gradientStart(int entry) {
  return QColor::fromRgba(fixed_colors::kAvatarGradientStarts[static_cast<std::size_t>(paletteEntry(entry))]);
}
QColor gradientEnd(int entry) {
  return QColor::fromRgba(fixed_colors::kAvatarGradientEnds[static_cast<std::size_t>(paletteEntry(entry))]);
}

IconGlyph glyph(int entry) {
  switch (paletteEntry(entry)) {
    case 0: return glyphs::hub();
    case 1: return glyphs::musicNote();
    case 2: return glyphs::favorite();
    case 3: return glyphs::person();
    case 4: return glyphs::autoAwesome();
    default: return glyphs::scatterPlot();
  }
}

void paintPlaceholder(QPainter& painter, const QRectF& box, int placeholderIndex) {
  const int entry = paletteEntry(placeholderIndex);
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, gradientStart(entry));
  gradient.setColorAt(1, gradientEnd(entry));
  painter.fillRect(box, gradient);
  const double side = 0.43 * std::min(box.width(), box.height());
  const QPointF center = box.center();
  paintIconGlyph(painter, QRectF(center.x() - side / 2, center.y() - side / 2, side, side), glyph(entry),
                 withOpacity(Appearance::instance().theme().colors.onSurface, 0.82));
}

void paintLoadFailure(QPainter& painter, const QRectF& box) {
  painter.fillRect(box, QColor::fromRgba(fixed_colors::kAvatarLoadFailureFill));
  const QPointF center = box.center();
  paintIconGlyph(painter, QRectF(center.x() - 12, center.y() - 12, 24, 24), glyphs::brokenImage(),
                 QColor::fromRgba(fixed_colors::kAvatarLoadFailureGlyph));
}

void paintCover(QPainter& painter, const QRectF& box, const QImage& image) {
  // A null image or an empty box could make the divisions below divide by zero.
  if (image.isNull() || box.isEmpty()) return;
  const QSizeF source = image.size();
  // The larger ratio fills both sides: a 200 × 100 image in a 50 × 50 box gets max(0.25, 0.5) =
  // 0.5, so cut is 100 × 100 and starts at x = 50, y = 0.
  const double scale = std::max(box.width() / source.width(), box.height() / source.height());
  const QSizeF cut(box.width() / scale, box.height() / scale);
  const QRectF sourceRect((source.width() - cut.width()) / 2, (source.height() - cut.height()) / 2, cut.width(),
                          cut.height());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, image, sourceRect);
  painter.restore();
}

}  // namespace tovan::avatar_painting
