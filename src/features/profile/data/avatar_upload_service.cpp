/*
 * Takes an avatar file through compression, validation and upload, and answers the public address
 * from the upload's result. Each step works on what the one before it produced, so the limits are
 * applied to the compressed file and not to the picked one. Refusals by the compression limit, the
 * validator or the address check surface as AvatarUploadException, while other errors pass through
 * unchanged.
 */
#include "features/profile/data/avatar_upload_service.h"

#include <QFile>
#include <QUrl>

#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/domain/attachment_validator.h"
#include "features/uploads/data/uploads_repository.h"

namespace tovan {
namespace {

const QString kAvatarBrokenMessage = QStringLiteral("头像图片过大或损坏，请重新选择");

}  // namespace

// Removes a compressed copy when the upload is over, however it ended.
class AvatarCompressedCopyRemoval {
 public:
  AvatarCompressedCopyRemoval(QString copy, QString original) {
    // When compression answers the original file itself, the path stays empty and the destructor
    // leaves the caller's file alone.
    if (copy != original) m_path = std::move(copy);
  }
  ~AvatarCompressedCopyRemoval() {
    if (!m_path.isEmpty()) QFile::remove(m_path);
  }
  // A copied guard would remove the file as soon as the first of the two ended, possibly before
  // the upload had read it.
  AvatarCompressedCopyRemoval(const AvatarCompressedCopyRemoval&) = delete;
  AvatarCompressedCopyRemoval& operator=(const AvatarCompressedCopyRemoval&) = delete;

 private:
  QString m_path;
};

QCoro::Task<PreparedUpload> UploadsRepositoryAvatarGateway::prepareAndUploadAvatar(QString filePath, QString fileName) {
  return m_repository->prepareAndUploadLocalFile(std::move(filePath), std::move(fileName),
                                                 attachmentPurposeWireValue(AttachmentPurpose::avatar));
}

QCoro::Task<QString> AvatarUploadService::uploadAvatar(LocalAttachmentFile file) {
  // The shared pointers are copied into a static coroutine, so an upload under way survives the
  // destruction of this service.
  return run(m_gateway, m_compression, std::move(file));
}

QCoro::Task<QString> AvatarUploadService::run(std::shared_ptr<AvatarUploadGateway> gateway,
                                              std::shared_ptr<ImageUploadPreprocessor> compression,
                                              LocalAttachmentFile file) {
  CompressedAttachmentFile compressed;
  try {
    compressed = co_await compression->prepareForUpload(file, AttachmentPurpose::avatar);
  } catch (const ImageCompressionLimitException& error) {
    throw AvatarUploadException(error.message());
  }
  // Created before the validation so that a refused copy is removed as well. It lives in the
  // coroutine's frame and therefore outlasts the awaited upload.
  const AvatarCompressedCopyRemoval removal(compressed.path, file.path);
  const AttachmentValidationResult validation = AttachmentValidator::validate(
      compressed.fileName, compressed.mimeType, compressed.sizeBytes, AttachmentPurpose::avatar);
  if (!validation.ok) {
    // The validator may refuse without a text; the user then gets the general message.
    throw AvatarUploadException(validation.message.isEmpty() ? kAvatarBrokenMessage : validation.message);
  }
  const QString path = compressed.path;
  const QString name = compressed.fileName;
  const PreparedUpload upload = co_await gateway->prepareAndUploadAvatar(path, name);
  co_return requirePublicAvatarUrl(upload);
}

QString AvatarUploadService::requirePublicAvatarUrl(const PreparedUpload& upload) {
  // A missing address becomes an empty one and is refused below like a blank one.
  const QString address = upload.accessUrl.value_or(QString()).trimmed();
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A relative address such as "/a.png" has no scheme and is refused, since it could not be used
  // without knowing the server.
  if (!address.isEmpty() && url.isValid() &&
      (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) && !url.host().isEmpty()) {
    return address;
  }
  throw AvatarUploadException(QStringLiteral("头像上传结果缺少有效的长期地址"));
}

}  // namespace tovan
