#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "features/attachments/domain/attachment_permission.h"

class QWidget;

namespace tovan {

// The title and body of one permission dialog.
struct AttachmentPermissionCopy {
  QString title;
  QString body;
};

// A restricted status shows the restricted copy for every scenario; otherwise the scenario decides.
AttachmentPermissionCopy attachmentPermissionCopy(AttachmentPermissionScenario scenario,
                                                  AttachmentPermissionStatus status);

// Explains a refused photo permission with "取消" and "去设置"; completes when the dialog is closed. Keys:
// "attachment-permission-dialog" and its "-cancel" and "-confirm" buttons.
QCoro::Task<void> showAttachmentPermissionDialog(QWidget* context, AttachmentPermissionException error);

}  // namespace tovan
