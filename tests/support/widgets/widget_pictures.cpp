/*
 * Scans a rendered picture pixel by pixel to count or find a colour.
 */
#include "widgets/widget_pictures.h"

#include <cstdlib>

namespace tovan::testing {

int pixelsNear(const QImage& image, const QColor& color, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The bound is exclusive: with 24 a difference of 23 still counts, and with 0 nothing does.
      // Alpha is ignored.
      if (std::abs(pixel.red() - color.red()) < tolerance && std::abs(pixel.green() - color.green()) < tolerance &&
          std::abs(pixel.blue() - color.blue()) < tolerance) {
        ++count;
      }
    }
  }
  return count;
}

bool containsPixel(const QImage& image, const QColor& color) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Unlike the count, this comparison includes alpha.
      if (image.pixelColor(x, y) == color) return true;
    }
  }
  return false;
}

}  // namespace tovan::testing
