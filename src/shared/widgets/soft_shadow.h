#pragma once

#include <QPixmap>
#include <QRect>
#include <QRegion>

#include "shared/widgets/kit_style.h"

class QPainter;

namespace tovan {

// The drop shadow of a rounded box, painted by whoever paints behind the box from a picture made once per box
// size, pixel ratio and shadow. A shadow effect on the box instead draws the box and its children again and
// blurs them at every paint that touches it, which an animation behind the box turns into a cost per frame.
class SoftShadow {
 public:
  // A box whose sides leave room for a stretched middle is drawn from the picture of a small box (whenLarge);
  // never always makes the picture at the box's size.
  enum class Slicing { whenLarge, never };
  explicit SoftShadow(Slicing slicing = Slicing::whenLarge) : m_slicing(slicing) {}

  // Paints the shadow of a box at `box` (in the painter's coordinates) with corners of `cornerRadius`; the
  // shadow spreads as far as applyBoxShadow's would. With `only` (in the painter's coordinates, e.g. a paint
  // event's region; empty: all) a sliced picture is drawn inside it only (see paintStretchedBox).
  void paint(QPainter& painter, const QRect& box, double cornerRadius, const BoxShadow& shadow, double pixelRatio,
             const QRegion& only = QRegion());
  // How far the shadow reaches beyond the box on each side.
  static QMargins reach(const BoxShadow& shadow);
  // How often the picture was made.
  int pictureBuilds() const { return m_builds; }
  // The picture's size in device pixels.
  QSize pictureSize() const { return m_picture.size(); }

 private:
  Slicing m_slicing;
  QPixmap m_picture;
  QSize m_boxSize;
  double m_cornerRadius = -1;
  double m_pixelRatio = 0;
  QColor m_color;
  double m_blurRadius = -1;
  int m_builds = 0;
};

// Draws the picture of a small box over `target`: `edge` logical pixels of each side as drawn, the middle row and
// column stretched (away from its corners a box reads the same along each side). Given `only` (in the painter's
// coordinates, e.g. a paint event's region; empty: all), it draws inside that region only, one rectangle at a
// time, and leaves the painter without a clip of its own.
void paintStretchedBox(QPainter& painter, const QPixmap& picture, const QRectF& target, double edge,
                       const QRegion& only = QRegion());

}  // namespace tovan
