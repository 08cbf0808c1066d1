#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/attachments/domain/attachment_permission.h"
#include "features/attachments/domain/attachment_permission_coordinator.h"
#include "features/attachments/domain/gallery_image_picker.h"
#include "features/attachments/domain/image_format_normalization_service.h"
#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// One file the open-file dialog answered; the path may be missing.
struct OpenFileDialogFile {
  std::optional<QString> path;
  QString name;
  qint64 sizeBytes = 0;
};

// What the open-file dialog is asked for: the extensions (lower case, no dot) and whether several files may be
// chosen.
struct OpenFileDialogRequest {
  QStringList extensions;
  bool multiple = false;
};

// The open-file dialog: the chosen files, none when cancelled. A desktop without a usable dialog raises
// AttachmentPickerUnavailableException.
using OpenFileDialog = std::function<QCoro::Task<std::optional<QList<OpenFileDialogFile>>>(OpenFileDialogRequest)>;

// The open-file dialog cannot be shown here.
class AttachmentPickerUnavailableException : public Error {
 public:
  AttachmentPickerUnavailableException() : Error("AttachmentPickerUnavailableException") {}
};

struct AttachmentImagePickFailure {
  QString message;
};

struct AttachmentImagePickResult {
  QList<LocalAttachmentFile> files;
  QList<AttachmentImagePickFailure> failures;
  // More than kMaxImages usable images were chosen.
  bool truncated = false;
};

// Makes the format normaliser of one pick.
using ImageNormalizerFactory = std::function<std::shared_ptr<ImageFormatNormalizationService>()>;

// The one place that asks the user for local files: one gallery image, several gallery images, several images
// or one document through the open-file dialog. Picked images are normalised (JPEG, PNG or GIF with matching
// names and MIME types) before they are handed back.
class AttachmentPickerService {
 public:
  static constexpr int kMaxImages = 9;

  struct Options {
    std::shared_ptr<GalleryImagePicker> galleryImagePicker;
    std::shared_ptr<MultiGalleryImagePicker> multiGalleryImagePicker;
    std::shared_ptr<AttachmentPermissionCoordinator> permissionCoordinator;
    AttachmentPermissionScenario singleImageScenario = AttachmentPermissionScenario::profileAvatarPick;
    AttachmentPermissionScenario multiImageScenario = AttachmentPermissionScenario::chatImagePick;
    OpenFileDialog openFileDialog;
    ImageNormalizerFactory normalizer;
  };

  // Missing parts take their defaults: an empty multi gallery, a permission coordinator that always grants
  // (the desktop has no photo library permission), the platform normaliser. Without a gallery picker or a
  // dialog the matching picks raise AttachmentPickerUnavailableException.
  explicit AttachmentPickerService(Options options);

  QCoro::Task<std::optional<LocalAttachmentFile>> pickImage() const;
  QCoro::Task<QList<LocalAttachmentFile>> pickImages() const;
  QCoro::Task<AttachmentImagePickResult> pickImageFilesWithFailures() const;
  QCoro::Task<std::optional<LocalAttachmentFile>> pickFile() const;

  static const QStringList& imageExtensions();
  static const QStringList& fileExtensions();
  // The MIME type of a picked document when the platform table has none.
  static QString fallbackDocumentMimeType(const QString& fileName);
  // A dialog file as a LocalAttachmentFile of the kind, none when it has no usable path.
  static std::optional<LocalAttachmentFile> pickedFile(const OpenFileDialogFile& file, ChatAttachmentKind kind);

 private:
  static QCoro::Task<std::optional<LocalAttachmentFile>> runPickImage(Options options);
  static QCoro::Task<QList<LocalAttachmentFile>> runPickImages(Options options);
  static QCoro::Task<AttachmentImagePickResult> runPickImageFiles(Options options);
  static QCoro::Task<std::optional<LocalAttachmentFile>> runPickFile(Options options);

  Options m_options;
};

// The platform normaliser over the system temporary folder.
std::shared_ptr<ImageFormatNormalizationService> createPlatformImageNormalizer();

}  // namespace tovan
