#include "shared/utils/image_decode_bound.h"

#include <QImageReader>
#include <QReadWriteLock>

namespace tovan::image_decode_bound {
namespace {

// Ordinary decodes share it; a decode under the raised limit holds it alone.
QReadWriteLock& decodeLock() {
  static QReadWriteLock lock;
  return lock;
}

// What the decoder allocates for the frame (the scaled size when one is set), at 8 bytes a pixel so that
// 16-bit formats are covered; -1 when the header tells no size.
qint64 frameBytes(const QImageReader& reader) {
  QSize size = reader.scaledSize();
  if (!size.isValid()) size = reader.size();
  if (!size.isValid()) return -1;
  return qint64(size.width()) * qint64(size.height()) * 8;
}

}  // namespace

bool read(QImageReader& reader, QImage* image) {
  const QReadLocker shared(&decodeLock());
  return reader.read(image);
}

bool readOwnImage(QImageReader& reader, QImage* image) {
  const qint64 bytes = frameBytes(reader);
  {
    const QReadLocker shared(&decodeLock());
    const qint64 bound = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (bytes >= 0 && (bound == 0 || bytes <= bound)) return reader.read(image);
  }
  const QWriteLocker alone(&decodeLock());
  const int previous = QImageReader::allocationLimit();
  if (previous != 0 && previous < kOwnImageAllocationMb) QImageReader::setAllocationLimit(kOwnImageAllocationMb);
  const bool done = reader.read(image);
  QImageReader::setAllocationLimit(previous);
  return done;
}

}  // namespace tovan::image_decode_bound
