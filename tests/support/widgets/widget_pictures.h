#pragma once

#include <QColor>
#include <QImage>

namespace tovan::testing {

// How many pixels of the picture are within `tolerance` of the colour in each of red, green and blue.
int pixelsNear(const QImage& image, const QColor& color, int tolerance = 24);

// Whether some pixel of the picture has exactly this colour.
bool containsPixel(const QImage& image, const QColor& color);

}  // namespace tovan::testing
