/*
 * Turns a refused photo permission into dialog text and shows it in the shared confirmation
 * dialog. The coroutine takes scenario and status from the exception, looks up the copy once and
 * suspends until the confirmation dialog completes. Its outcome is discarded, so callers learn
 * only that the dialog has ended.
 */
#include "features/attachments/presentation/attachment_permission_dialog.h"

#include "shared/widgets/confirmation_dialog.h"

namespace tovan {

AttachmentPermissionCopy attachmentPermissionCopy(AttachmentPermissionScenario scenario,
                                                  AttachmentPermissionStatus status) {
  const QString photoTitle = QStringLiteral("需要相册权限");
  // Checked before the scenario, so saveImageToGallery with a restricted status also gets the
  // album title, not its own "需要保存照片权限".
  if (status == AttachmentPermissionStatus::restricted) {
    return {photoTitle, QStringLiteral("当前系统限制了相册访问，请在系统设置中检查权限。")};
  }
  switch (scenario) {
    case AttachmentPermissionScenario::chatImagePick:
      return {photoTitle, QStringLiteral("开启照片权限后才能选择并发送图片。")};
    case AttachmentPermissionScenario::profileAvatarPick:
      return {photoTitle, QStringLiteral("开启照片权限后才能选择头像。")};
    case AttachmentPermissionScenario::agentAvatarPick:
      return {photoTitle, QStringLiteral("开启照片权限后才能选择智能体头像。")};
    case AttachmentPermissionScenario::saveImageToGallery:
      return {QStringLiteral("需要保存照片权限"), QStringLiteral("允许添加照片后才能保存到系统相册。")};
  }
  // Reached only by a value outside the four enumerators; the dialog then has a title and an empty
  // body.
  return {photoTitle, QString()};
}

QCoro::Task<void> showAttachmentPermissionDialog(QWidget* context, AttachmentPermissionException error) {
  const AttachmentPermissionCopy copy = attachmentPermissionCopy(error.scenario(), error.status());
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("attachment-permission-dialog");
  spec.title = copy.title;
  spec.text = copy.body;
  spec.cancelLabel = QStringLiteral("取消");
  spec.confirmLabel = QStringLiteral("去设置");
  spec.tone = AppDialogActionTone::primary;
  // Linux desktops have no settings page for one application's photo access (files are reached through the
  // open-file dialog), so "去设置" only closes the dialog, like "取消".
  co_await showConfirmationDialog(context, spec);
}

}  // namespace tovan
