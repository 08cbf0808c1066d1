#pragma once

#include "features/attachments/domain/attachment_permission_coordinator.h"

namespace tovan {

// The coordinator over the platform's photo library permission. Desktop Linux has no photo library permission:
// the state reads as authorized and a request answers authorized.
AttachmentPermissionCoordinator defaultAttachmentPermissionCoordinator();

}  // namespace tovan
