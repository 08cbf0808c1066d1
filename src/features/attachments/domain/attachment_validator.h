#pragma once

#include <QString>
#include <optional>

#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

struct AttachmentValidationResult {
  bool ok = false;
  // Set when ok.
  std::optional<ChatAttachmentKind> kind;
  // Set when not ok: the Chinese text to show.
  QString message;
};

// Decides before any upload whether a file may be sent in a chat or used as an avatar. Never throws.
class AttachmentValidator {
 public:
  static constexpr qint64 kChatFileSizeLimit = 52'428'800;

  // image for jpg, jpeg, png, gif; file for pdf, doc, docx, md, markdown, zip; none otherwise.
  static std::optional<ChatAttachmentKind> resolveChatAttachmentKind(const QString& fileName);
  static AttachmentValidationResult validate(const QString& fileName, const QString& mimeType, qint64 sizeBytes,
                                             AttachmentPurpose purpose);
};

}  // namespace tovan
