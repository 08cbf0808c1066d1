/*
 * Turns an encoded image by decoding it, rotating the pixels and encoding the result as PNG. The
 * coroutine settles the trivial case itself and sends the rest to the global thread pool, then
 * converts an empty result into the exception callers expect.
 */
#include "features/profile/data/avatar_image_rotation_service.h"

#include <qcoro/qcorofuture.h>
#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include "features/attachments/data/built_in_image_processor.h"
#include "shared/utils/image_decode_bound.h"

namespace tovan {

std::optional<QByteArray> BuiltInAvatarImageRotationService::rotateNow(const QByteArray& bytes, int quarterTurns) {
  // Keeps the lowest two bits, which maps negative counts correctly as well: 5 becomes 1 and -1
  // becomes 3.
  const int turns = quarterTurns & 3;
  QByteArray input = bytes;
  QBuffer source(&input);
  if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&source);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  const QSize declared = reader.size();
  // Refuses an oversized image by its declared size before pixels are decoded. The product is
  // taken in 64 bits, as 50000 x 50000 would overflow an int. An image that declares no size
  // passes on to the read below.
  if (declared.isValid() && qint64(declared.width()) * declared.height() > ImageDecodeLimits::kMaxDecodedPixels) {
    return std::nullopt;
  }
  QImage image;
  if (!image_decode_bound::readOwnImage(reader, &image) || image.isNull()) return std::nullopt;
  // Multiples of 90 degrees are exact: no resampling.
  if (turns != 0) image = image.transformed(QTransform().rotate(-90.0 * turns));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, QByteArrayLiteral("png"));
  if (!writer.write(image) || out.isEmpty()) return std::nullopt;
  return out;
}

QCoro::Task<QByteArray> BuiltInAvatarImageRotationService::rotate(QByteArray bytes, int quarterTurns) {
  const int turns = quarterTurns & 3;
  // Needed because rotateNow would re-encode the image even for zero turns.
  if (turns == 0) co_return bytes;
  // The job captures its own copies, so it does not depend on this service staying alive.
  QFuture<std::optional<QByteArray>> job =
      QtConcurrent::run(QThreadPool::globalInstance(), [bytes, turns] { return rotateNow(bytes, turns); });
  const std::optional<QByteArray> rotated = co_await job;
  if (!rotated || rotated->isEmpty()) throw AvatarImageRotationException();
  co_return *rotated;
}

}  // namespace tovan
