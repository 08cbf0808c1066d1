#pragma once

#include <QString>
#include <optional>

namespace tovan {

// The two kinds of chat attachment.
enum class ChatAttachmentKind { image, file };

// "image" or "file".
QString chatAttachmentKindWireValue(ChatAttachmentKind kind);
// "[图片]" or "[文件]".
QString chatAttachmentKindLabel(ChatAttachmentKind kind);

// What an upload is for; each purpose has its wire value and its image size limit.
enum class AttachmentPurpose { chatFile, avatar };

// "chat_file" or "avatar".
QString attachmentPurposeWireValue(AttachmentPurpose purpose);
// 10 MiB for chat images, 5 MiB for avatars.
qint64 attachmentPurposeImageSizeLimit(AttachmentPurpose purpose);

// A picked or prepared local file; an immutable value.
struct LocalAttachmentFile {
  QString path;
  QString fileName;
  QString mimeType;
  qint64 sizeBytes = 0;
  ChatAttachmentKind kind = ChatAttachmentKind::file;
  // Set on files that went through the upload preparation (CompressedAttachmentFile), which need no second pass.
  bool preparedForUpload = false;

  friend bool operator==(const LocalAttachmentFile&, const LocalAttachmentFile&) = default;
};

// A local file that went through the upload preparation, compressed or unchanged.
struct CompressedAttachmentFile : LocalAttachmentFile {
  CompressedAttachmentFile() { preparedForUpload = true; }
  explicit CompressedAttachmentFile(LocalAttachmentFile file) : LocalAttachmentFile(std::move(file)) {
    preparedForUpload = true;
  }
};

}  // namespace tovan
