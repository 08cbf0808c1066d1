#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <optional>

#include "core/errors/error.h"

namespace tovan {

// The cropped avatar could not be decoded or turned.
class AvatarImageRotationException : public Error {
 public:
  AvatarImageRotationException() : Error("AvatarImageRotationException") {}
};

// Turns an encoded image by quarter turns to the left (counter-clockwise).
class AvatarImageRotationService {
 public:
  virtual ~AvatarImageRotationService() = default;
  // Fails with AvatarImageRotationException.
  virtual QCoro::Task<QByteArray> rotate(QByteArray bytes, int quarterTurns) = 0;
};

// No turn (quarter turns mod 4 == 0) hands the bytes back untouched; otherwise the image is decoded on a worker
// thread with its EXIF orientation applied, turned exactly and encoded as PNG.
class BuiltInAvatarImageRotationService final : public AvatarImageRotationService {
 public:
  QCoro::Task<QByteArray> rotate(QByteArray bytes, int quarterTurns) override;

  // The worker's job on the calling thread: none when the bytes do not decode or nothing was encoded.
  static std::optional<QByteArray> rotateNow(const QByteArray& bytes, int quarterTurns);
};

}  // namespace tovan
