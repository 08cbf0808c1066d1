#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QIcon;
class QPainter;

namespace tovan {

// A single-colour icon: an SVG asset drawn in the colour it is given.
struct IconGlyph {
  QString assetPath;

  bool isNull() const { return assetPath.isEmpty(); }
  bool operator==(const IconGlyph& other) const = default;
};

// The glyphs of the client's own icon set.
namespace glyphs {
IconGlyph search();
IconGlyph arrowDropDown();
IconGlyph arrowBack();
IconGlyph chevronRight();
IconGlyph moreHoriz();
IconGlyph brokenImage();
IconGlyph person();
IconGlyph hub();
IconGlyph musicNote();
IconGlyph favorite();
IconGlyph autoAwesome();
IconGlyph scatterPlot();
IconGlyph errorOutline();
IconGlyph infoOutline();
IconGlyph edit();
IconGlyph deleteOutline();
IconGlyph personAdd();
IconGlyph groupAdd();
IconGlyph group();
IconGlyph smartToy();
IconGlyph chatBubble();
IconGlyph qrCode();
IconGlyph badge();
IconGlyph wifiOff();
IconGlyph cleaningServices();
IconGlyph rotateLeft();
IconGlyph photoCamera();
IconGlyph close();
}  // namespace glyphs

// Draws the glyph centred in the box at the box's size, in the colour (its alpha included).
void paintIconGlyph(QPainter& painter, const QRectF& box, const IconGlyph& glyph, const QColor& color);
// The glyph as an icon of size x size logical pixels at the device pixel ratio, in the colour.
QIcon iconGlyphIcon(const IconGlyph& glyph, const QColor& color, int size, double ratio);

}  // namespace tovan
