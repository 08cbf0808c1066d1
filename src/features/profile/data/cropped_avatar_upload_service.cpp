/*
 * Takes the bytes of a cropped avatar, re-encodes them as PNG and passes them to the avatar
 * uploader by way of a temporary file, because the uploader works on paths. The factory wires the
 * whole chain, giving the compression step and the temporary file the same folder provider. Bad
 * image data ends in AvatarUploadException, trouble with the temporary file in FileSystemError.
 * The file belongs to the coroutine and must stay in place until the uploader has finished.
 */
#include "features/profile/data/cropped_avatar_upload_service.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "core/errors/file_system_error.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/domain/image_compression_service.h"

namespace tovan {
namespace {

const QString kCroppedAvatarBroken = QStringLiteral("头像图片过大或损坏，请重新选择");

}  // namespace

CroppedAvatarUploadService::CroppedAvatarUploadService(TemporaryFolderProvider temporaryFolder,
                                                       std::shared_ptr<AvatarUploadService> uploader,
                                                       std::shared_ptr<ImageProcessor> processor)
    : m_temporaryFolder(std::move(temporaryFolder)),
      m_uploader(std::move(uploader)),
      m_processor(std::move(processor)) {}

std::shared_ptr<CroppedAvatarUploadService> CroppedAvatarUploadService::fromUploadsRepository(
    std::shared_ptr<UploadsRepository> repository) {
  const TemporaryFolderProvider folder = &CroppedAvatarUploadService::avatarTemporaryFolder;
  auto gateway = std::make_shared<UploadsRepositoryAvatarGateway>(std::move(repository));
  auto compression =
      std::make_shared<ImageCompressionService>(std::make_shared<PlatformImageCompressorAdapter>(), folder);
  auto uploader = std::make_shared<AvatarUploadService>(std::move(gateway), std::move(compression));
  return std::make_shared<CroppedAvatarUploadService>(folder, std::move(uploader),
                                                      std::make_shared<PlatformImageProcessor>());
}

QString CroppedAvatarUploadService::avatarTemporaryFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  // Used when the platform names no cache location; an empty base would make the folder relative
  // to the working directory.
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.cache/tovan");
  const QString folder = QDir(base).filePath(QStringLiteral("avatar-uploads"));
  QDir().mkpath(folder);
  // mkpath creates the folder with default permissions and leaves an existing one as it is, so
  // access is narrowed to the owner on every call.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return folder;
}

QCoro::Task<QString> CroppedAvatarUploadService::uploadCroppedAvatar(QByteArray bytes) {
  // The coroutine gets its own copies of the collaborators, so it can finish after this object is
  // gone.
  return run(m_temporaryFolder, m_uploader, m_processor, std::move(bytes));
}

QCoro::Task<QString> CroppedAvatarUploadService::run(TemporaryFolderProvider temporaryFolder,
                                                     std::shared_ptr<AvatarUploadService> uploader,
                                                     std::shared_ptr<ImageProcessor> processor, QByteArray bytes) {
  // Refused here so that no processing is started for nothing.
  if (bytes.isEmpty()) throw AvatarUploadException(kCroppedAvatarBroken);
  const std::optional<ImageProcessingResult> png =
      co_await processor->process(bytes, BuiltInJpegImageEncoder::kNoResizeSide, ImageOutputFormat::png, 100);
  // Both a missing result and an empty encoding count as a broken image, so an empty file is not
  // uploaded.
  if (!png || png->bytes.isEmpty()) throw AvatarUploadException(kCroppedAvatarBroken);

  // A private file with an unguessable name, removed when this function ends.
  QTemporaryFile file(QDir(temporaryFolder()).filePath(QStringLiteral("avatar_XXXXXX.png")));
  if (!file.open()) throw FileSystemError(file.fileTemplate(), file.errorString());
  // The uploader opens the file by its path, so the bytes must have left this object's buffer
  // first. A short write counts as a failure, otherwise a truncated image would go out.
  if (file.write(png->bytes) != png->bytes.size() || !file.flush()) {
    throw FileSystemError(file.fileName(), file.errorString());
  }
  // The fixed name hides the random one on disk, and the size is that of the encoded bytes just
  // written.
  const LocalAttachmentFile avatar{file.fileName(), QStringLiteral("avatar.png"), QStringLiteral("image/png"),
                                   png->bytes.size(), ChatAttachmentKind::image};
  // Awaited here instead of handing the inner task on: the temporary file is removed when this
  // frame ends, which must not happen before the upload is over.
  co_return co_await uploader->uploadAvatar(avatar);
}

}  // namespace tovan
