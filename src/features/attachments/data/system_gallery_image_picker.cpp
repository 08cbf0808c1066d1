/*
 * Turns the path chosen in a platform dialog into an image attachment. pickImage awaits the
 * injected dialog function, translates its permission refusals and hands the path to
 * localImageFile, which can also be called alone.
 */
#include "features/attachments/data/system_gallery_image_picker.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include "features/attachments/domain/attachment_file_names.h"
#include "features/attachments/domain/attachment_permission.h"

namespace tovan {

std::optional<LocalAttachmentFile> SystemGalleryImagePicker::localImageFile(const QString& pickedPath) {
  const QString path = pickedPath.trimmed();
  if (path.isEmpty()) return std::nullopt;
  QString name = attachmentFileNameFromPath(QFileInfo(path).fileName());
  if (name.isEmpty()) name = QStringLiteral("未命名文件");
  // MatchExtension decides by the name without reading the content. An unknown extension yields
  // the default type, and then the app's own table is asked.
  const QMimeType platformType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  const QString mimeType = platformType.isValid() && !platformType.isDefault()
                               ? platformType.name()
                               : attachmentImageMimeTypeFromFileName(name);
  return LocalAttachmentFile{path, name, mimeType, QFileInfo(path).size(), ChatAttachmentKind::image};
}

QCoro::Task<std::optional<LocalAttachmentFile>> SystemGalleryImagePicker::pickImage() {
  // The copy keeps the function alive while the dialog is open, even if this picker is destroyed
  // meanwhile.
  const PlatformImagePathPicker pickPath = m_pickPath;
  std::optional<QString> picked;
  try {
    picked = co_await pickPath();
  } catch (const PlatformPermissionError& error) {
    // Lower case makes the match ignore case: "photo_access_denied" contains "denied" and is
    // translated, while a code with neither word is rethrown unchanged.
    const QString code = error.code().toLower();
    if (code.contains(QLatin1StringView("permission")) || code.contains(QLatin1StringView("denied"))) {
      throw GalleryImagePickerPermissionException();
    }
    throw;
  }
  if (!picked) co_return std::nullopt;
  co_return localImageFile(*picked);
}

}  // namespace tovan
