#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/attachments/domain/attachment_permission.h"
#include "features/attachments/domain/local_attachment_file.h"

class QWidget;

namespace tovan {

class UploadsRepository;

// What the avatar road shows the user as a toast: the message as it is.
class AvatarImageWorkflowException : public Error {
 public:
  explicit AvatarImageWorkflowException(QString message) : Error(message), m_message(std::move(message)) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// The avatar road's steps: pick an image, read it, and turn the cropped bytes into the avatar address.
// uploading() is set while an upload runs; changed() tells about it until dispose().
class AvatarImageWorkflowViewModel : public QObject {
  Q_OBJECT
 public:
  using PickImage = std::function<QCoro::Task<std::optional<LocalAttachmentFile>>()>;
  using ReadSourceFile = std::function<QCoro::Task<QByteArray>(LocalAttachmentFile file)>;
  using UploadCroppedAvatar = std::function<QCoro::Task<QString>(QByteArray bytes)>;

  AvatarImageWorkflowViewModel(PickImage pickImage, ReadSourceFile readSourceFile, UploadCroppedAvatar upload,
                               QObject* parent = nullptr);

  // The open-file dialog over dialogParent (photo access checked first, the format checked from the bytes),
  // the file reader and the cropped avatar uploader over the repository.
  static AvatarImageWorkflowViewModel* fromUploadsRepository(std::shared_ptr<UploadsRepository> repository,
                                                             AttachmentPermissionScenario scenario,
                                                             QWidget* dialogParent, QObject* parent = nullptr);

  // The picked image's bytes; none when the user cancelled. An unsupported format is
  // AvatarImageWorkflowException "暂不支持该图片格式"; a permission refusal passes as AttachmentPermissionException.
  QCoro::Task<std::optional<QByteArray>> pickSourceImage();
  // The avatar address; an AvatarUploadException becomes AvatarImageWorkflowException with its message.
  QCoro::Task<QString> uploadCroppedImage(QByteArray bytes);

  bool uploading() const { return m_uploading; }
  bool isDisposed() const { return m_disposed; }
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void setUploading(bool uploading);

  PickImage m_pickImage;
  ReadSourceFile m_readSourceFile;
  UploadCroppedAvatar m_upload;
  bool m_uploading = false;
  bool m_disposed = false;
};

}  // namespace tovan
