#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <memory>

#include "features/attachments/domain/image_ports.h"
#include "features/profile/data/avatar_upload_service.h"

namespace tovan {

class UploadsRepository;

// Turns the crop page's bytes into the avatar address: re-encodes them as PNG (orientation applied, never
// scaled, no compression) on a worker, writes them to a private temporary file "avatar_XXXXXX.png" in the
// user's own folder, uploads that as "avatar.png" ("image/png") and removes the file once the upload has ended.
class CroppedAvatarUploadService {
 public:
  CroppedAvatarUploadService(TemporaryFolderProvider temporaryFolder, std::shared_ptr<AvatarUploadService> uploader,
                             std::shared_ptr<ImageProcessor> processor);

  // Over the uploads repository with the platform image processor and avatarTemporaryFolder().
  static std::shared_ptr<CroppedAvatarUploadService> fromUploadsRepository(
      std::shared_ptr<UploadsRepository> repository);

  // AvatarUploadException "头像图片过大或损坏，请重新选择" for empty or undecodable bytes.
  QCoro::Task<QString> uploadCroppedAvatar(QByteArray bytes);

  // A folder only the user can enter, below the user's cache folder; created when missing.
  static QString avatarTemporaryFolder();

 private:
  static QCoro::Task<QString> run(TemporaryFolderProvider temporaryFolder,
                                  std::shared_ptr<AvatarUploadService> uploader,
                                  std::shared_ptr<ImageProcessor> processor, QByteArray bytes);

  TemporaryFolderProvider m_temporaryFolder;
  std::shared_ptr<AvatarUploadService> m_uploader;
  std::shared_ptr<ImageProcessor> m_processor;
};

}  // namespace tovan
