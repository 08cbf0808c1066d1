#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "features/attachments/domain/image_formats.h"
#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// The ports of the image services; the implementations do their work off the interface thread. An image
// whose header declares too many pixels fails with ImageDimensionsLimitException.

class ImageFormatProbe {
 public:
  virtual ~ImageFormatProbe() = default;
  // The format of the file's first frame when it decodes as one of the five; none otherwise.
  virtual QCoro::Task<std::optional<DetectedImageFormat>> detect(QString path) = 0;
};

class JpegImageEncoder {
 public:
  virtual ~JpegImageEncoder() = default;
  // The whole image as JPEG at quality 95, not resized; none when it does not decode.
  virtual QCoro::Task<std::optional<QByteArray>> encodeJpeg(QString path) = 0;
};

class ImageProcessor {
 public:
  virtual ~ImageProcessor() = default;
  // Decodes, applies the EXIF orientation, shrinks to maxSide (when above 0) and encodes; none when the bytes
  // do not decode or the encoder gives nothing.
  virtual QCoro::Task<std::optional<ImageProcessingResult>> process(QByteArray bytes, int maxSide,
                                                                    ImageOutputFormat format, int quality) = 0;
};

class ImageCompressor {
 public:
  virtual ~ImageCompressor() = default;
  virtual QCoro::Task<std::optional<ImageCompressionResult>> compressWithFile(QString path, int maxWidth, int maxHeight,
                                                                              int quality, QString sourceMimeType) = 0;
};

class ImageUploadPreprocessor {
 public:
  virtual ~ImageUploadPreprocessor() = default;
  virtual QCoro::Task<CompressedAttachmentFile> prepareForUpload(LocalAttachmentFile file,
                                                                 AttachmentPurpose purpose) = 0;
};

// The folder new image files are written to.
using TemporaryFolderProvider = std::function<QString()>;

}  // namespace tovan
