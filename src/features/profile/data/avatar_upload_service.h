#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

#include "core/errors/error.h"
#include "features/attachments/domain/image_ports.h"
#include "features/attachments/domain/local_attachment_file.h"
#include "features/uploads/data/prepared_upload.h"

namespace tovan {

class UploadsRepository;

// A step of the avatar upload refused the image; the message is shown to the user as it is.
class AvatarUploadException : public Error {
 public:
  explicit AvatarUploadException(QString message) : Error(message), m_message(std::move(message)) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// Uploads one avatar file with the purpose "avatar".
class AvatarUploadGateway {
 public:
  virtual ~AvatarUploadGateway() = default;
  virtual QCoro::Task<PreparedUpload> prepareAndUploadAvatar(QString filePath, QString fileName) = 0;
};

// The gateway over the uploads repository (one multipart POST "/api/v1/uploads/prepare"; ApiException when the
// upload does not succeed).
class UploadsRepositoryAvatarGateway final : public AvatarUploadGateway {
 public:
  explicit UploadsRepositoryAvatarGateway(std::shared_ptr<UploadsRepository> repository)
      : m_repository(std::move(repository)) {}
  QCoro::Task<PreparedUpload> prepareAndUploadAvatar(QString filePath, QString fileName) override;

 private:
  std::shared_ptr<UploadsRepository> m_repository;
};

// Compresses an avatar file for its purpose, checks it and uploads it; answers the long-term http(s) address
// the server gave. A compressed copy written on the way is removed once the upload has ended.
class AvatarUploadService {
 public:
  AvatarUploadService(std::shared_ptr<AvatarUploadGateway> gateway,
                      std::shared_ptr<ImageUploadPreprocessor> compression)
      : m_gateway(std::move(gateway)), m_compression(std::move(compression)) {}

  QCoro::Task<QString> uploadAvatar(LocalAttachmentFile file);

  // The trimmed access address when it is http or https with a host; AvatarUploadException
  // "头像上传结果缺少有效的长期地址" otherwise.
  static QString requirePublicAvatarUrl(const PreparedUpload& upload);

 private:
  static QCoro::Task<QString> run(std::shared_ptr<AvatarUploadGateway> gateway,
                                  std::shared_ptr<ImageUploadPreprocessor> compression, LocalAttachmentFile file);

  std::shared_ptr<AvatarUploadGateway> m_gateway;
  std::shared_ptr<ImageUploadPreprocessor> m_compression;
};

}  // namespace tovan
