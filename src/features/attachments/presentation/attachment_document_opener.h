#pragma once

#include <QString>
#include <functional>

#include "features/attachments/domain/attachment_preview_capability.h"

class QWidget;

namespace tovan {

// A document of a message, downloaded completely into the application's attachment folder.
struct AttachmentDocument {
  QString path;      // the local file
  QString fileName;  // the name to show (the sender's file name)
  QString mimeType;  // "application/octet-stream" when unknown
  AttachmentPreviewKind kind = AttachmentPreviewKind::unsupported;
};

// Shows a stored document that the application can preview (kind other than unsupported). The in-application
// document preview registers itself with setOpener(); until it does, the desktop's application for the file
// type opens the local file.
class AttachmentDocumentOpener {
 public:
  // Shows the document over the window of the context; true when it was shown.
  using Open = std::function<bool(QWidget* context, const AttachmentDocument& document)>;

  // Replaces the opener for the whole process; an empty function restores the desktop default.
  static void setOpener(Open open);
  // Opens with the registered opener, else with the desktop.
  static bool open(QWidget* context, const AttachmentDocument& document);
  // The default: QDesktopServices::openUrl on the local file.
  static bool openWithDesktop(const AttachmentDocument& document);
};

}  // namespace tovan
