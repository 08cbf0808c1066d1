/*
 * Turns attachment kinds and purposes into wire values, chat labels and image size limits, by
 * stateless two-way choices. Each choice tests one enumerator, so a third one would silently take
 * the second result.
 */
#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

QString chatAttachmentKindWireValue(ChatAttachmentKind kind) {
  return kind == ChatAttachmentKind::image ? QStringLiteral("image") : QStringLiteral("file");
}

QString chatAttachmentKindLabel(ChatAttachmentKind kind) {
  return kind == ChatAttachmentKind::image ? QStringLiteral("[图片]") : QStringLiteral("[文件]");
}

QString attachmentPurposeWireValue(AttachmentPurpose purpose) {
  return purpose == AttachmentPurpose::chatFile ? QStringLiteral("chat_file") : QStringLiteral("avatar");
}

qint64 attachmentPurposeImageSizeLimit(AttachmentPurpose purpose) {
  return purpose == AttachmentPurpose::chatFile ? 10'485'760 : 5'242'880;
}

}  // namespace tovan
