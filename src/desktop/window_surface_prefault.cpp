/*
 * Resizes a native top-level widget's backing store to the window and, if the store is a raster
 * image, passes its pixels to a worker; every other case ends in the not-done answer.
 */
#include "desktop/window_surface_prefault.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QWidget>

#include "core/memory/page_prefault.h"

namespace tovan {

std::shared_future<bool> prefaultWindowSurface(QWidget* window) {
  QBackingStore* store = window && window->isWindow() && window->windowHandle() ? window->backingStore() : nullptr;
  if (store) {
    // What the first frame's repaint does first: a store of the window's size.
    if (store->size() != window->size()) store->resize(window->size());
    QPaintDevice* device = store->paintDevice();
    if (device && device->devType() == QInternal::Image) {
      const auto* image = static_cast<const QImage*>(device);
      // constBits() does not detach, so the worker gets the address of the store's own pixels, not
      // of a copy.
      if (!image->isNull()) return prefaultPagesOnWorker(image->constBits(), std::size_t(image->sizeInBytes()));
    }
  }
  return prefaultNotDone();
}

}  // namespace tovan
