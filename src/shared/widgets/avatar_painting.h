#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace tovan {

struct IconGlyph;

// The drawings shared by the avatar views.
namespace avatar_painting {

// The placeholder palette entry of an index: the non-negative remainder modulo 6.
int paletteEntry(int placeholderIndex);
QColor gradientStart(int entry);
QColor gradientEnd(int entry);
IconGlyph glyph(int entry);

// The gradient of the index over the box and its glyph (0.43 × side) in onSurface at opacity 0.82.
void paintPlaceholder(QPainter& painter, const QRectF& box, int placeholderIndex);
// 0xFFF7F9FD with a centred broken-image glyph (24 px) in 0xFF94A1B4.
void paintLoadFailure(QPainter& painter, const QRectF& box);
// The image scaled to cover the box, centred, cut to the box.
void paintCover(QPainter& painter, const QRectF& box, const QImage& image);

}  // namespace avatar_painting
}  // namespace tovan
