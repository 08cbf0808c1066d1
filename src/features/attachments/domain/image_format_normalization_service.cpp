/*
 * Makes an image's name and MIME type agree with its detected format, and converts it to JPEG when
 * that format cannot be uploaded directly. run first filters by the declared extension and type,
 * then asks the probe, and from there on the probe's answer decides. Depending on it, the file
 * returns unchanged, returns with a corrected label, or goes through the encoder into a new
 * temporary file. Failures of the probe or encoder surface as one unsupported format error, except
 * for the pixel limit, which keeps its own type.
 */
#include "features/attachments/domain/image_format_normalization_service.h"

#include <QStringList>

#include "features/attachments/domain/attachment_file_names.h"
#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/domain/temporary_image_file.h"

namespace tovan {
namespace {

const QStringList kSupportedExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("gif")};
const QStringList kSupportedMimeTypes{QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),
                                      QStringLiteral("image/png"), QStringLiteral("image/gif")};
const QStringList kConvertibleExtensions{QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
                                         QStringLiteral("avif"), QStringLiteral("bmp")};
const QStringList kConvertibleMimeTypes{QStringLiteral("image/heic"), QStringLiteral("image/heif"),
                                        QStringLiteral("image/webp"), QStringLiteral("image/avif"),
                                        QStringLiteral("image/bmp"),  QStringLiteral("image/x-ms-bmp")};

// JPEG has two accepted spellings, so "photo.jpeg" is not renamed to "photo.jpg"; other formats
// have to equal their one extension.
bool extensionMatches(DetectedImageFormat format, const QString& extension) {
  if (format == DetectedImageFormat::jpeg)
    return extension == QLatin1StringView("jpg") || extension == QLatin1StringView("jpeg");
  return extension == detectedImageFormatExtension(format);
}

bool mimeTypeMatches(DetectedImageFormat format, const QString& mimeType) {
  if (format == DetectedImageFormat::jpeg) {
    return mimeType == QLatin1StringView("image/jpeg") || mimeType == QLatin1StringView("image/jpg");
  }
  return mimeType == detectedImageFormatMimeType(format);
}

}  // namespace

ImageFormatNormalizationService::ImageFormatNormalizationService(std::shared_ptr<JpegImageEncoder> encoder,
                                                                 std::shared_ptr<ImageFormatProbe> probe,
                                                                 TemporaryFolderProvider temporaryFolder)
    : m_encoder(std::move(encoder)), m_probe(std::move(probe)), m_temporaryFolder(std::move(temporaryFolder)) {}

QCoro::Task<LocalAttachmentFile> ImageFormatNormalizationService::normalize(LocalAttachmentFile file) const {
  // The coroutine receives its own copies of the collaborators and the file, so it does not refer
  // back to this service while suspended.
  return run(m_encoder, m_probe, m_temporaryFolder, std::move(file));
}

QCoro::Task<LocalAttachmentFile> ImageFormatNormalizationService::run(std::shared_ptr<JpegImageEncoder> encoder,
                                                                      std::shared_ptr<ImageFormatProbe> probe,
                                                                      TemporaryFolderProvider temporaryFolder,
                                                                      LocalAttachmentFile file) {
  if (file.kind != ChatAttachmentKind::image) co_return file;
  const QString extension = attachmentFileExtension(file.fileName);
  const QString mimeType = file.mimeType.trimmed().toLower();
  // A supported label needs both signs, a convertible one needs either. "photo.png" with
  // image/webp is let through as convertible, while "photo.png" with application/octet-stream is
  // neither and is refused before the probe runs.
  const bool supported = kSupportedExtensions.contains(extension) && kSupportedMimeTypes.contains(mimeType);
  const bool convertible = kConvertibleExtensions.contains(extension) || kConvertibleMimeTypes.contains(mimeType);
  if (!supported && !convertible) throw UnsupportedAttachmentImageFormatException();

  std::optional<DetectedImageFormat> format;
  try {
    format = co_await probe->detect(file.path);
  } catch (const ImageDimensionsLimitException&) {
    // Rethrown unchanged so that callers can tell too many pixels from an unknown format; the
    // general handler below would hide the difference.
    throw;
  } catch (...) {
    throw UnsupportedAttachmentImageFormatException();
  }
  // The probe can also finish without an error and without a format, which counts as unsupported
  // too.
  if (!format) throw UnsupportedAttachmentImageFormatException();

  if (detectedImageFormatCanUploadDirectly(*format)) {
    // Both labels must fit the detected format. A detected JPEG named "a.jpeg" with image/jpg
    // passes as it is, but one named "a.png" goes on to be relabelled.
    if (extensionMatches(*format, extension) && mimeTypeMatches(*format, mimeType)) co_return file;
    // Only the name and MIME type change; the path and size stay, because the bytes are already
    // uploadable.
    LocalAttachmentFile aligned = file;
    aligned.fileName = attachmentFileNameWithExtension(file.fileName, detectedImageFormatExtension(*format));
    aligned.mimeType = detectedImageFormatMimeType(*format);
    co_return aligned;
  }

  std::optional<QByteArray> jpeg;
  try {
    jpeg = co_await encoder->encodeJpeg(file.path);
  } catch (const ImageDimensionsLimitException&) {
    throw;
  } catch (...) {
    throw UnsupportedAttachmentImageFormatException();
  }
  // An encoder that returns nothing or no bytes is treated like one that threw, so no empty file
  // is written.
  if (!jpeg || jpeg->isEmpty()) throw UnsupportedAttachmentImageFormatException();
  const QString name = attachmentFileNameWithExtension(file.fileName, QStringLiteral("jpg"));
  const QString path = writeTemporaryImageFile(temporaryFolder(), name, *jpeg);
  // Path, name, type and size all describe the new JPEG. The size comes from the encoded bytes,
  // since that of the picked file no longer applies.
  co_return LocalAttachmentFile{path, name, QStringLiteral("image/jpeg"), jpeg->size(), ChatAttachmentKind::image};
}

}  // namespace tovan
