/*
 * Maps detected input formats and encoder output formats to MIME types and file extensions, and
 * decides which inputs need no conversion before upload. The functions are pure, so they can be
 * called in any order.
 */
#include "features/attachments/domain/image_formats.h"

namespace tovan {

QString detectedImageFormatMimeType(DetectedImageFormat format) {
  switch (format) {
    case DetectedImageFormat::jpeg: return QStringLiteral("image/jpeg");
    case DetectedImageFormat::png: return QStringLiteral("image/png");
    case DetectedImageFormat::gif: return QStringLiteral("image/gif");
    case DetectedImageFormat::webp: return QStringLiteral("image/webp");
    case DetectedImageFormat::bmp: return QStringLiteral("image/bmp");
  }
  // Reached when the value is none of the five enumerators, such as a cast integer; the caller
  // then gets a null QString.
  return {};
}

QString detectedImageFormatExtension(DetectedImageFormat format) {
  switch (format) {
    case DetectedImageFormat::jpeg: return QStringLiteral("jpg");
    case DetectedImageFormat::png: return QStringLiteral("png");
    case DetectedImageFormat::gif: return QStringLiteral("gif");
    case DetectedImageFormat::webp: return QStringLiteral("webp");
    case DetectedImageFormat::bmp: return QStringLiteral("bmp");
  }
  return {};
}

bool detectedImageFormatCanUploadDirectly(DetectedImageFormat format) {
  return format == DetectedImageFormat::jpeg || format == DetectedImageFormat::png ||
         format == DetectedImageFormat::gif;
}

QString imageOutputFormatMimeType(ImageOutputFormat format) {
  // Any value other than png counts as JPEG, so a further output format needs its own case here
  // and in imageOutputFormatExtension.
  return format == ImageOutputFormat::png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QString imageOutputFormatExtension(ImageOutputFormat format) {
  return format == ImageOutputFormat::png ? QStringLiteral("png") : QStringLiteral("jpg");
}

}  // namespace tovan
