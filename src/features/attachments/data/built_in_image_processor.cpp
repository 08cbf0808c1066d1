/*
 * Decodes, shrinks, re-encodes and probes images on a shared pool of worker threads. Processing
 * and probing both go through one bounded decoder, which checks the pixel count before and after
 * reading. The workers report failures as plain values, and the awaiting coroutines turn an
 * exceeded limit or a read error into an exception, while an image that cannot be decoded becomes
 * an empty result. The JPEG encoder and the compressor build on this: they read the whole file on
 * a worker first and then hand its bytes to a processor.
 */
#include "features/attachments/data/built_in_image_processor.h"

#include <qcoro/qcorofuture.h>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "core/errors/file_system_error.h"
#include "features/attachments/domain/attachment_image_errors.h"
#include "shared/utils/image_decode_bound.h"

namespace tovan {
namespace {

// The workers of image jobs: one core fewer than the machine has, so the interface thread always finds one.
QThreadPool* imageWorkers() {
  // The pool is created on first use and never deleted, so it stays usable until the process ends.
  // The lower bound of 1 matters on a single core, where 1 - 1 would leave no worker. Idle threads
  // end after 10,000 ms.
  static QThreadPool* pool = [] {
    auto* workers = new QThreadPool();
    workers->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    workers->setExpiryTimeout(10'000);
    return workers;
  }();
  return pool;
}

bool exceedsPixelLimit(QSize size) {
  // The factors are widened before multiplying: 50,000 × 50,000 is 2,500,000,000, too much for an
  // int. An invalid size passes, as the header then tells nothing, and exactly 100,000,000 pixels
  // are still allowed.
  return size.isValid() && qint64(size.width()) * qint64(size.height()) > ImageDecodeLimits::kMaxDecodedPixels;
}

struct Decoded {
  QImage image;
  QByteArray format;
  bool tooManyPixels = false;
};

// Decodes the first frame with its EXIF orientation applied, shrunk to maxSide when above 0. Formats whose
// decoder can shrink while decoding (JPEG) do so, which saves most of the work on large photos.
Decoded decodeBounded(QIODevice* device, int maxSide) {
  Decoded decoded;
  QImageReader reader(device);
  // This has to come before format() and size(), which already choose the decoder. The content
  // then decides, so a PNG named .jpg is still read as PNG.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  decoded.format = reader.format();
  const QSize size = reader.size();
  if (exceedsPixelLimit(size)) {
    decoded.tooManyPixels = true;
    return decoded;
  }
  // This size is the one before orientation. That does no harm, because the limit applies to the
  // longer side: 4000 × 3000 with maxSide 256 becomes 256 × 192, and a quarter turn to 192 × 256
  // still fits.
  QSize target = size.isValid() ? BuiltInImageProcessor::targetSize(size, maxSide) : QSize();
  if (target.isValid() && target != size && reader.supportsOption(QImageIOHandler::ScaledSize)) {
    reader.setScaledSize(target);
  }
  QImage image;
  // A failed read leaves the image null, which is how callers recognise undecodable input.
  if (!image_decode_bound::readOwnImage(reader, &image) || image.isNull()) return decoded;
  // Repeats the check for decoders that could not tell the size in advance, before any further
  // work is spent on the image.
  if (exceedsPixelLimit(image.size())) {
    decoded.tooManyPixels = true;
    return decoded;
  }
  // Orientation may have turned the image; shrink what is still too large (decoders without scaling).
  const QSize finalTarget = BuiltInImageProcessor::targetSize(image.size(), maxSide);
  if (finalTarget != image.size()) {
    image = image.scaled(finalTarget, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  decoded.image = std::move(image);
  return decoded;
}

QByteArray encode(QImage image, ImageOutputFormat format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (format == ImageOutputFormat::jpeg) {
    if (image.hasAlphaChannel()) {
      // JPEG has no transparency: transparent parts become white, as image viewers show them.
      QImage opaque(image.size(), QImage::Format_RGB32);
      opaque.fill(Qt::white);
      QPainter painter(&opaque);
      painter.drawImage(0, 0, image);
      // The painter must let go of the image before it is moved away below.
      painter.end();
      image = std::move(opaque);
    }
    QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
    writer.setQuality(quality);
    // An empty array stands for a failed write; processNow turns it into an empty outcome.
    if (!writer.write(image)) return {};
  } else {
    // Qt's PNG writer takes its zlib level only through the quality option.
    QImageWriter writer(&buffer, QByteArrayLiteral("png"));
    writer.setQuality(BuiltInImageProcessor::pngWriterQuality(BuiltInImageProcessor::pngCompressionLevel(quality)));
    if (!writer.write(image)) return {};
  }
  return bytes;
}

// A format outside this list gives none even if its first frame decoded, so to the caller it looks
// the same as an unreadable file.
std::optional<DetectedImageFormat> formatFromName(const QByteArray& name) {
  if (name == "jpeg" || name == "jpg") return DetectedImageFormat::jpeg;
  if (name == "png") return DetectedImageFormat::png;
  if (name == "gif") return DetectedImageFormat::gif;
  if (name == "webp") return DetectedImageFormat::webp;
  if (name == "bmp") return DetectedImageFormat::bmp;
  return std::nullopt;
}

// Probing decodes no more than this side where the decoder can shrink while decoding.
constexpr int kProbeSide = 256;

struct ProbeOutcome {
  std::optional<DetectedImageFormat> format;
  bool tooManyPixels = false;
};

ProbeOutcome probeNow(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The frame is really decoded, so a valid header followed by broken data is not enough to be
  // recognised.
  const Decoded decoded = decodeBounded(&file, kProbeSide);
  if (decoded.tooManyPixels) return {std::nullopt, true};
  if (decoded.image.isNull()) return {};
  return {formatFromName(decoded.format.toLower()), false};
}

struct FileRead {
  QByteArray bytes;
  std::optional<QString> error;
};

FileRead readNow(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
  // readAll cannot report an error itself, and may return only part of the file, so error() is
  // checked afterwards. The text is copied out because the QFile ends with this function.
  FileRead read{file.readAll(), std::nullopt};
  if (file.error() != QFileDevice::NoError) read.error = file.errorString();
  return read;
}

}  // namespace

QSize BuiltInImageProcessor::targetSize(QSize size, int maxSide) {
  // A maxSide of 0 or less means no limit. The lower bound of 1 keeps very narrow images valid:
  // 10,000 × 10 with maxSide 256 has a ratio of 0.0256, so the height would round to 0 and becomes
  // 1.
  const int longer = std::max(size.width(), size.height());
  if (maxSide <= 0 || longer <= maxSide) return size;
  const double ratio = double(maxSide) / double(longer);
  return QSize(std::max(1, int(std::lround(ratio * size.width()))),
               std::max(1, int(std::lround(ratio * size.height()))));
}

int BuiltInImageProcessor::pngWriterQuality(int level) {
  // The writer maps a quality q to the level (100 - q) * 9 / 91 (integer division), and takes 100 - q below 10
  // as the level itself.
  const int clamped = std::clamp(level, 0, 9);
  if (clamped == 0) return 100;
  // Adding 8 rounds the division up, so the writer's own rounding down lands on the wanted level.
  // Level 5 gives 463 / 9 = 51 and quality 49, which maps back to 459 / 91 = 5; rounded down, 50
  // would map to 450 / 91 = 4.
  return 100 - (clamped * 91 + 8) / 9;
}

int BuiltInImageProcessor::pngCompressionLevel(int quality) {
  const int clamped = std::clamp(quality, 0, 100);
  // Higher quality means less compression: 95 gives 0.45 and level 0, 50 gives 4.5 and level 5, 0
  // gives level 9. PNG stays lossless throughout, so only size and time change.
  return std::clamp(int(std::lround((100 - clamped) * 9.0 / 100.0)), 0, 9);
}

BuiltInImageProcessingOutcome BuiltInImageProcessor::processNow(const BuiltInImageProcessingRequest& request) {
  // QBuffer needs a modifiable array that outlives it, while the request is const.
  QByteArray bytes = request.bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const Decoded decoded = decodeBounded(&buffer, request.maxSide);
  if (decoded.tooManyPixels) return {std::nullopt, true};
  if (decoded.image.isNull()) return {};
  const QByteArray encoded = encode(decoded.image, request.format, std::clamp(request.quality, 0, 100));
  if (encoded.isEmpty()) return {};
  return {ImageProcessingResult{encoded, imageOutputFormatMimeType(request.format),
                                imageOutputFormatExtension(request.format)},
          false};
}

QCoro::Task<std::optional<ImageProcessingResult>> BuiltInImageProcessor::process(QByteArray bytes, int maxSide,
                                                                                 ImageOutputFormat format,
                                                                                 int quality) {
  const BuiltInImageProcessingRequest request{std::move(bytes), format, quality, maxSide};
  // A named future: a lambda temporary inside the co_await expression is destroyed twice by GCC 12.
  QFuture<BuiltInImageProcessingOutcome> job =
      QtConcurrent::run(imageWorkers(), [request] { return processNow(request); });
  const BuiltInImageProcessingOutcome outcome = co_await job;
  // The limit comes back from the worker as a flag and becomes an exception only here, so callers
  // can tell an oversized image from an undecodable one.
  if (outcome.tooManyPixels) throw ImageDimensionsLimitException();
  co_return outcome.result;
}

QCoro::Task<std::optional<DetectedImageFormat>> BuiltInImageFormatProbe::detect(QString path) {
  QFuture<ProbeOutcome> job = QtConcurrent::run(imageWorkers(), [path] { return probeNow(path); });
  const ProbeOutcome outcome = co_await job;
  if (outcome.tooManyPixels) throw ImageDimensionsLimitException();
  co_return outcome.format;
}

QCoro::Task<QByteArray> readImageFileOffThread(QString path) {
  QFuture<FileRead> job = QtConcurrent::run(imageWorkers(), [path] { return readNow(path); });
  const FileRead read = co_await job;
  if (read.error) throw FileSystemError(path, *read.error);
  co_return read.bytes;
}

QCoro::Task<std::optional<QByteArray>> BuiltInJpegImageEncoder::encodeJpeg(QString path) {
  const QByteArray bytes = co_await readImageFileOffThread(path);
  BuiltInImageProcessor processor;
  // An image with a side longer than kNoResizeSide would already exceed the pixel limit, so this
  // call never shrinks anything.
  const std::optional<ImageProcessingResult> result =
      co_await processor.process(bytes, kNoResizeSide, ImageOutputFormat::jpeg, 95);
  if (!result) co_return std::nullopt;
  co_return result->bytes;
}

PlatformImageCompressorAdapter::PlatformImageCompressorAdapter(std::shared_ptr<ImageProcessor> processor)
    : m_processor(processor ? std::move(processor) : std::make_shared<PlatformImageProcessor>()) {}

QCoro::Task<std::optional<ImageCompressionResult>> PlatformImageCompressorAdapter::compressWithFile(
    QString path, int maxWidth, int maxHeight, int quality, QString sourceMimeType) {
  const std::shared_ptr<ImageProcessor> processor = m_processor;
  const QByteArray bytes = co_await readImageFileOffThread(path);
  // The comparison ignores case and surrounding spaces. Types other than PNG, including an empty
  // one, select JPEG.
  const ImageOutputFormat format = sourceMimeType.trimmed().toLower() == QLatin1StringView("image/png")
                                       ? ImageOutputFormat::png
                                       : ImageOutputFormat::jpeg;
  // The smaller maximum bounds the longer side: with 1920 and 1080, a 4000 × 3000 photo becomes
  // 1080 × 810 in the built-in processor. A maximum of 0 or less there turns shrinking off.
  co_return co_await processor->process(bytes, std::min(maxWidth, maxHeight), format, quality);
}

}  // namespace tovan
