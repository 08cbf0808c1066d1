/*
 * Carries an avatar from the gallery to its uploaded address through three replaceable functions:
 * pick, read and upload. The page calls pickSourceImage(), has the bytes cropped, and then calls
 * uploadCroppedImage(). Known failures are turned into exceptions whose message can be shown as it
 * is, and others pass through unchanged.
 */
#include "features/profile/presentation/providers/avatar_image_workflow_view_model.h"

#include <QWidget>

#include "core/async/await_guard.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/data/photo_library_permission.h"
#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/presentation/image_file_dialog.h"
#include "features/profile/data/avatar_source_file_service.h"
#include "features/profile/data/avatar_upload_service.h"
#include "features/profile/data/cropped_avatar_upload_service.h"

namespace tovan {
namespace {

// Photo access first, then one image; a refusal becomes AttachmentPermissionException for the scenario. The
// bytes must decode as JPEG, PNG, GIF, WebP or BMP; the crop page re-encodes them, so no converted copy is
// written here.
QCoro::Task<std::optional<LocalAttachmentFile>> pickAvatarImage(std::shared_ptr<GalleryImagePicker> picker,
                                                                AttachmentPermissionScenario scenario) {
  const AttachmentPermissionCoordinator coordinator = defaultAttachmentPermissionCoordinator();
  try {
    co_await coordinator.ensurePhotoAccess();
  } catch (const AttachmentPermissionException& error) {
    // The status is kept, but the scenario is replaced by the caller's, because the text shown to
    // the user is chosen by it. The first exception travels along as the cause.
    throw AttachmentPermissionException(scenario, error.status(), std::current_exception());
  }
  std::optional<LocalAttachmentFile> picked;
  try {
    picked = co_await picker->pickImage();
  } catch (const GalleryImagePickerPermissionException&) {
    // The picker can refuse access even after the check above has passed; callers see the same
    // exception type for both.
    throw AttachmentPermissionException(scenario, AttachmentPermissionStatus::denied, std::current_exception());
  }
  // A cancelled dialog is no error and leaves before the probe, which needs a path.
  if (!picked) co_return std::nullopt;
  BuiltInImageFormatProbe probe;
  const QString path = picked->path;
  const std::optional<DetectedImageFormat> format = co_await probe.detect(path);
  if (!format) throw UnsupportedAttachmentImageFormatException();
  co_return picked;
}

}  // namespace

AvatarImageWorkflowViewModel::AvatarImageWorkflowViewModel(PickImage pickImage, ReadSourceFile readSourceFile,
                                                           UploadCroppedAvatar upload, QObject* parent)
    : QObject(parent),
      m_pickImage(std::move(pickImage)),
      m_readSourceFile(std::move(readSourceFile)),
      m_upload(std::move(upload)) {}

// The lambdas share ownership of the picker and the uploader, so both live as long as the
// functions that use them.
AvatarImageWorkflowViewModel* AvatarImageWorkflowViewModel::fromUploadsRepository(
    std::shared_ptr<UploadsRepository> repository, AttachmentPermissionScenario scenario, QWidget* dialogParent,
    QObject* parent) {
  std::shared_ptr<GalleryImagePicker> picker = createSystemGalleryImagePicker(dialogParent);
  std::shared_ptr<CroppedAvatarUploadService> uploader =
      CroppedAvatarUploadService::fromUploadsRepository(std::move(repository));
  return new AvatarImageWorkflowViewModel(
      [picker, scenario] { return pickAvatarImage(picker, scenario); },
      [](LocalAttachmentFile file) { return AvatarSourceFileService().read(std::move(file)); },
      [uploader](QByteArray bytes) { return uploader->uploadCroppedAvatar(std::move(bytes)); }, parent);
}

QCoro::Task<std::optional<QByteArray>> AvatarImageWorkflowViewModel::pickSourceImage() {
  // Both functions are copied before the first wait. Nothing below reads a member, so the steps
  // can finish even if this object is deleted meanwhile.
  const PickImage pick = m_pickImage;
  const ReadSourceFile read = m_readSourceFile;
  std::optional<LocalAttachmentFile> file;
  try {
    file = co_await pick();
  } catch (const UnsupportedAttachmentImageFormatException& error) {
    throw AvatarImageWorkflowException(error.message());
  }
  if (!file) co_return std::nullopt;
  const LocalAttachmentFile picked = *file;
  // Only the pick's format error is translated above; what the reader throws goes to the caller as
  // it is.
  const QByteArray bytes = co_await read(picked);
  co_return bytes;
}

QCoro::Task<QString> AvatarImageWorkflowViewModel::uploadCroppedImage(QByteArray bytes) {
  const AwaitGuard<AvatarImageWorkflowViewModel> guard(this);
  const UploadCroppedAvatar upload = m_upload;
  setUploading(true);
  QString address;
  // The failure is stored rather than thrown at once, so that success and failure both pass the
  // line that clears the uploading flag. Listeners hear that the upload has ended before the
  // caller sees the error.
  std::exception_ptr failure;
  try {
    address = co_await upload(bytes);
  } catch (const AvatarUploadException& error) {
    failure = std::make_exception_ptr(AvatarImageWorkflowException(error.message()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) guard->setUploading(false);
  if (failure) std::rethrow_exception(failure);
  co_return address;
}

void AvatarImageWorkflowViewModel::setUploading(bool uploading) {
  m_uploading = uploading;
  // The flag is still updated after dispose(), so uploading() stays correct for an upload that
  // ends late; just the signal is left out.
  if (!m_disposed) Q_EMIT changed();
}

void AvatarImageWorkflowViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  // This drops every connection to changed(), whoever made it. A second call returns early.
  disconnect(this, &AvatarImageWorkflowViewModel::changed, nullptr, nullptr);
}

}  // namespace tovan
