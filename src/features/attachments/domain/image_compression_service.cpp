/*
 * Walks the attempts of ImageCompressionPolicy, awaiting the compressor for each, and writes the
 * first useful result within the limit to a temporary file. If none qualifies, the original is
 * returned or refused depending on its own size. Nothing is written for results that are passed
 * over.
 */
#include "features/attachments/domain/image_compression_service.h"

#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/domain/temporary_image_file.h"

namespace tovan {

ImageCompressionService::ImageCompressionService(std::shared_ptr<ImageCompressor> compressor,
                                                 TemporaryFolderProvider temporaryFolder)
    : m_compressor(std::move(compressor)), m_temporaryFolder(std::move(temporaryFolder)) {}

QCoro::Task<CompressedAttachmentFile> ImageCompressionService::prepareForUpload(LocalAttachmentFile file,
                                                                                AttachmentPurpose purpose) {
  // Passing the members by value gives the coroutine its own share of the compressor, so it can
  // outlive this service.
  return run(m_compressor, m_temporaryFolder, std::move(file), purpose);
}

QString ImageCompressionService::compressedFileName(const QString& fileName, const QString& extension) {
  QString ext = extension.trimmed().toLower();
  while (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  QString name = fileName.trimmed();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "photo.heic" with ".JPG" becomes "photo.jpg", while ".env" has its only dot at position 0 and
  // is kept whole before the extension is added.
  if (dot > 0) name.truncate(dot);
  if (name.isEmpty()) name = QStringLiteral("image");
  return ext.isEmpty() ? name : name + QLatin1Char('.') + ext;
}

QCoro::Task<CompressedAttachmentFile> ImageCompressionService::run(std::shared_ptr<ImageCompressor> compressor,
                                                                   TemporaryFolderProvider temporaryFolder,
                                                                   LocalAttachmentFile file,
                                                                   AttachmentPurpose purpose) {
  if (file.kind != ChatAttachmentKind::image) co_return CompressedAttachmentFile(file);
  const ImageCompressionPolicy policy =
      ImageCompressionPolicy::forUpload(file.kind, file.mimeType, purpose, file.sizeBytes);
  // Starts at the original size, so a result that is no smaller than the original is never taken.
  qint64 bestSize = file.sizeBytes;
  if (policy.enabled) {
    for (const ImageCompressionAttempt& attempt : policy.attempts) {
      const std::optional<ImageCompressionResult> result = co_await compressor->compressWithFile(
          file.path, attempt.maxSide, attempt.maxSide, attempt.quality, file.mimeType);
      // A missing or empty result is no error; the next attempt of the ladder still runs.
      if (!result || result->bytes.isEmpty() || result->bytes.size() >= bestSize) continue;
      if (result->bytes.size() <= policy.maxBytes) {
        const QString name = compressedFileName(file.fileName, result->extension);
        const QString path = writeTemporaryImageFile(temporaryFolder(), name, result->bytes);
        co_return CompressedAttachmentFile(
            LocalAttachmentFile{path, name, result->mimeType, result->bytes.size(), ChatAttachmentKind::image});
      }
      // Smaller, but still over the limit. If an 8,000,000 byte image came down to 6,000,000 here,
      // a later result of 6,500,000 would be skipped.
      bestSize = result->bytes.size();
    }
  }
  // Also reached with a disabled policy, so a GIF over the limit is refused although no
  // compression was tried.
  if (file.sizeBytes > policy.maxBytes) throw ImageCompressionLimitException(purpose);
  co_return CompressedAttachmentFile(file);
}

}  // namespace tovan
