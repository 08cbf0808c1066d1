#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/attachments/domain/gallery_image_picker.h"

namespace tovan {

// The platform's single-image picker: the chosen file's path, none when cancelled. A platform refusal is
// PlatformPermissionError.
using PlatformImagePathPicker = std::function<QCoro::Task<std::optional<QString>>()>;

// One image from the platform picker as a LocalAttachmentFile of kind image: name from the path ("未命名文件"
// when empty), size from the disk, MIME type from the platform table or else from the extension.
class SystemGalleryImagePicker final : public GalleryImagePicker {
 public:
  explicit SystemGalleryImagePicker(PlatformImagePathPicker pickPath) : m_pickPath(std::move(pickPath)) {}

  QCoro::Task<std::optional<LocalAttachmentFile>> pickImage() override;

  // The picked-file steps after the dialog, for a path the platform gave.
  static std::optional<LocalAttachmentFile> localImageFile(const QString& pickedPath);

 private:
  PlatformImagePathPicker m_pickPath;
};

}  // namespace tovan
