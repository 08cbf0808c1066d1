#pragma once

#include <QList>
#include <QString>

#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// How much a policy tries: none (no attempt), low (one attempt), high (several).
enum class ImageCompressionLevel { none, low, high };

struct ImageCompressionAttempt {
  int quality = 0;
  // The longest width or height allowed, in px.
  int maxSide = 0;
  friend bool operator==(const ImageCompressionAttempt&, const ImageCompressionAttempt&) = default;
};

// The attempts that bring an image under its purpose's limit, tried in order.
struct ImageCompressionPolicy {
  ImageCompressionLevel level = ImageCompressionLevel::none;
  qint64 maxBytes = 0;
  bool enabled = false;
  QList<ImageCompressionAttempt> attempts;

  // The size-dependent ladder for images other than GIF; nothing for files and GIFs.
  static ImageCompressionPolicy forUpload(ChatAttachmentKind kind, const QString& mimeType, AttachmentPurpose purpose,
                                          qint64 sizeBytes);
};

}  // namespace tovan
