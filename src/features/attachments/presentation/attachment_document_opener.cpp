/*
 * Sends a document to the opener registered for the process or, when none is set, to the desktop.
 * Both paths share one static slot without a lock, so registration and opening belong on one
 * thread.
 */
#include "features/attachments/presentation/attachment_document_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tovan {
namespace {

AttachmentDocumentOpener::Open& registeredDocumentOpener() {
  static AttachmentDocumentOpener::Open open;
  return open;
}

}  // namespace

void AttachmentDocumentOpener::setOpener(Open open) { registeredDocumentOpener() = std::move(open); }

bool AttachmentDocumentOpener::open(QWidget* context, const AttachmentDocument& document) {
  if (const Open& open = registeredDocumentOpener()) return open(context, document);
  return openWithDesktop(document);
}

bool AttachmentDocumentOpener::openWithDesktop(const AttachmentDocument& document) {
  // A folder or a missing path ends here with false, before the desktop is asked to open it.
  if (!QFileInfo(document.path).isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(document.path));
}

}  // namespace tovan
