#pragma once

#include <QString>
#include <optional>

namespace tovan {

// An attachment as a message shows it. accessUrl is filled in once a download address is resolved.
struct ChatAttachment {
  QString fileName;
  // "image", "pdf", "excel", "word", another word for a plain file; "file" when nothing is known.
  QString kind = QStringLiteral("file");
  qint64 sizeBytes = 0;
  std::optional<QString> localPath;
  std::optional<QString> attachmentId;
  std::optional<QString> mimeType;
  // The service's own kind word; it takes precedence over kind when deciding whether it is an image.
  std::optional<QString> attachmentType;
  std::optional<QString> accessUrl;
  std::optional<QString> caption;
};

}  // namespace tovan
