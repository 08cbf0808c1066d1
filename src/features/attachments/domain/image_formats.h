#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tovan {

// The real format of a picked image, as its bytes show it.
enum class DetectedImageFormat { jpeg, png, gif, webp, bmp };

QString detectedImageFormatMimeType(DetectedImageFormat format);
// "jpg", "png", "gif", "webp", "bmp".
QString detectedImageFormatExtension(DetectedImageFormat format);
// JPEG, PNG and GIF go to the server as they are; WebP and BMP are converted first.
bool detectedImageFormatCanUploadDirectly(DetectedImageFormat format);

// What the image processor encodes.
enum class ImageOutputFormat { jpeg, png };

QString imageOutputFormatMimeType(ImageOutputFormat format);
QString imageOutputFormatExtension(ImageOutputFormat format);

// Encoded image bytes with the output format's MIME type and extension.
struct ImageProcessingResult {
  QByteArray bytes;
  QString mimeType;
  QString extension;
};
using ImageCompressionResult = ImageProcessingResult;

}  // namespace tovan
