#pragma once

#include <QString>

namespace tovan {

// Whether the application shows a document itself or only stores it.
enum class AttachmentPreviewMode { inApp, downloadOnly };

// The in-application viewer a document opens in.
enum class AttachmentPreviewKind { pdf, docx, markdown, plainText, unsupported };

// How a document is opened, decided from its name and MIME type.
struct AttachmentPreviewCapability {
  AttachmentPreviewMode mode = AttachmentPreviewMode::downloadOnly;
  AttachmentPreviewKind kind = AttachmentPreviewKind::unsupported;

  // The MIME type (trimmed, lower case) or the extension of the name decides, in this order: PDF, DOCX,
  // markdown, plain text; anything else (doc and zip included) is download-only.
  static AttachmentPreviewCapability resolve(const QString& fileName, const QString& mimeType);

  bool operator==(const AttachmentPreviewCapability&) const = default;
};

}  // namespace tovan
