/*
 * Supplies the permission coordinator with two coroutines that finish without suspending and
 * answer authorized, so code written against the coordinator needs no special case for this
 * platform.
 */
#include "features/attachments/data/photo_library_permission.h"

namespace tovan {
namespace {

QCoro::Task<AttachmentPermissionStatus> readPhotoLibraryPermission() {
  co_return AttachmentPermissionStatus::authorized;
}

QCoro::Task<AttachmentPermissionStatus> requestPhotoLibraryPermission() {
  co_return AttachmentPermissionStatus::authorized;
}

}  // namespace

AttachmentPermissionCoordinator defaultAttachmentPermissionCoordinator() {
  return AttachmentPermissionCoordinator(&readPhotoLibraryPermission, &requestPhotoLibraryPermission);
}

}  // namespace tovan
