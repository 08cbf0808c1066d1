#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <optional>

#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// A single-image picker; none when the user cancels. A refusal of the platform is
// GalleryImagePickerPermissionException.
class GalleryImagePicker {
 public:
  virtual ~GalleryImagePicker() = default;
  virtual QCoro::Task<std::optional<LocalAttachmentFile>> pickImage() = 0;
};

// A multi-image gallery picker.
class MultiGalleryImagePicker {
 public:
  virtual ~MultiGalleryImagePicker() = default;
  virtual QCoro::Task<QList<LocalAttachmentFile>> pickImages() = 0;
};

// Where no gallery screen exists: always an empty list.
class EmptyMultiGalleryImagePicker final : public MultiGalleryImagePicker {
 public:
  QCoro::Task<QList<LocalAttachmentFile>> pickImages() override { co_return QList<LocalAttachmentFile>{}; }
};

}  // namespace tovan
