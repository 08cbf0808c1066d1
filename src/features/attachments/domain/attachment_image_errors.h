#pragma once

#include <QString>
#include <stdexcept>

#include "core/errors/error.h"
#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// Base of the image errors whose message is shown to the user as it is.
class AttachmentImageError : public Error {
 public:
  explicit AttachmentImageError(const QString& message) : Error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }
  QString toString() const { return m_message; }

 private:
  QString m_message;
};

// The image is neither JPEG, PNG or GIF nor convertible to JPEG.
class UnsupportedAttachmentImageFormatException : public AttachmentImageError {
 public:
  UnsupportedAttachmentImageFormatException() : AttachmentImageError(QStringLiteral("暂不支持该图片格式")) {}
};

// No compression brought the image under the purpose's limit.
class ImageCompressionLimitException : public AttachmentImageError {
 public:
  explicit ImageCompressionLimitException(AttachmentPurpose purpose)
      : AttachmentImageError(purpose == AttachmentPurpose::avatar ? QStringLiteral("头像图片过大或损坏，请重新选择")
                                                                  : QStringLiteral("图片过大，无法发送")) {}
};

// The image's header declares more pixels than the decoder accepts (a decompression bomb or an extreme
// panorama); it is refused before any pixel memory is taken.
class ImageDimensionsLimitException : public AttachmentImageError {
 public:
  ImageDimensionsLimitException() : AttachmentImageError(QStringLiteral("图片尺寸过大，无法发送")) {}
};

}  // namespace tovan
