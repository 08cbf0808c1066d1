#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "features/attachments/domain/image_ports.h"

namespace tovan {

// Limits of decoding the user's own picked images: a header that declares more pixels than kMaxDecodedPixels is
// refused before decoding, and one decode allocates at most image_decode_bound::kOwnImageAllocationMb.
struct ImageDecodeLimits {
  static constexpr qint64 kMaxDecodedPixels = 100'000'000;
};

// One processing job; a copy of everything the worker needs.
struct BuiltInImageProcessingRequest {
  QByteArray bytes;
  ImageOutputFormat format = ImageOutputFormat::jpeg;
  int quality = 95;
  int maxSide = 0;
};

// What a job gives back: the result, or none with the reason.
struct BuiltInImageProcessingOutcome {
  std::optional<ImageProcessingResult> result;
  bool tooManyPixels = false;
};

// Decodes (format from the bytes), applies the EXIF orientation, shrinks the longer side to the maximum side
// with averaging interpolation and encodes JPEG at the quality or PNG at the level round((100 − quality) × 9 /
// 100). Each job runs on the image workers, a pool of one thread fewer than the machine's cores.
class BuiltInImageProcessor final : public ImageProcessor {
 public:
  QCoro::Task<std::optional<ImageProcessingResult>> process(QByteArray bytes, int maxSide, ImageOutputFormat format,
                                                            int quality) override;

  // The job on the calling thread.
  static BuiltInImageProcessingOutcome processNow(const BuiltInImageProcessingRequest& request);
  // The size an image of the given size is shrunk to for maxSide (unchanged when it fits).
  static QSize targetSize(QSize size, int maxSide);
  // The PNG compression level of a quality.
  static int pngCompressionLevel(int quality);
  // The quality option that makes Qt's PNG writer use a zlib level (0..9).
  static int pngWriterQuality(int level);
};

// The processor the services use; every job goes to the built-in one.
class PlatformImageProcessor final : public ImageProcessor {
 public:
  QCoro::Task<std::optional<ImageProcessingResult>> process(QByteArray bytes, int maxSide, ImageOutputFormat format,
                                                            int quality) override {
    return m_builtIn.process(std::move(bytes), maxSide, format, quality);
  }

 private:
  BuiltInImageProcessor m_builtIn;
};

// The real format of an image file: its first frame must decode.
class BuiltInImageFormatProbe final : public ImageFormatProbe {
 public:
  QCoro::Task<std::optional<DetectedImageFormat>> detect(QString path) override;
};

// Re-encodes a whole image file as JPEG at quality 95 without resizing.
class BuiltInJpegImageEncoder final : public JpegImageEncoder {
 public:
  // No image is resized below this side.
  static constexpr int kNoResizeSide = 1'073'741'824;
  QCoro::Task<std::optional<QByteArray>> encodeJpeg(QString path) override;
};

class PlatformJpegImageEncoder final : public JpegImageEncoder {
 public:
  QCoro::Task<std::optional<QByteArray>> encodeJpeg(QString path) override { return m_builtIn.encodeJpeg(path); }

 private:
  BuiltInJpegImageEncoder m_builtIn;
};

// Compression over an image processor: PNG stays PNG, everything else becomes JPEG, shrunk to the smaller of
// the two maximum sizes.
class PlatformImageCompressorAdapter final : public ImageCompressor {
 public:
  explicit PlatformImageCompressorAdapter(std::shared_ptr<ImageProcessor> processor = nullptr);

  QCoro::Task<std::optional<ImageCompressionResult>> compressWithFile(QString path, int maxWidth, int maxHeight,
                                                                      int quality, QString sourceMimeType) override;

 private:
  std::shared_ptr<ImageProcessor> m_processor;
};

// The whole file, read on the thread pool; FileSystemError when it cannot be read.
QCoro::Task<QByteArray> readImageFileOffThread(QString path);

}  // namespace tovan
