/*
 * Maps a document's name and MIME type to the viewer that opens it, through a chain of tests in
 * which the first match wins.
 */
#include "features/attachments/domain/attachment_preview_capability.h"

namespace tovan {

AttachmentPreviewCapability AttachmentPreviewCapability::resolve(const QString& fileName, const QString& mimeType) {
  const QString mime = mimeType.trimmed().toLower();
  const QString name = fileName.trimmed().toLower();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "report.v2.PDF" gives "pdf"; a name without a dot gives an empty extension, which matches no
  // test below, so the MIME type alone decides.
  const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
  const auto inApp = [](AttachmentPreviewKind kind) {
    return AttachmentPreviewCapability{AttachmentPreviewMode::inApp, kind};
  };
  // Either sign is enough: "notes.txt" sent as application/pdf opens as PDF because this test runs
  // before the plain text one.
  if (mime == QLatin1StringView("application/pdf") || extension == QLatin1StringView("pdf")) {
    return inApp(AttachmentPreviewKind::pdf);
  }
  if (mime == QLatin1StringView("application/vnd.openxmlformats-officedocument.wordprocessingml.document") ||
      extension == QLatin1StringView("docx")) {
    return inApp(AttachmentPreviewKind::docx);
  }
  if (mime == QLatin1StringView("text/markdown") || extension == QLatin1StringView("md") ||
      extension == QLatin1StringView("markdown")) {
    return inApp(AttachmentPreviewKind::markdown);
  }
  if (mime == QLatin1StringView("text/plain") || extension == QLatin1StringView("txt")) {
    return inApp(AttachmentPreviewKind::plainText);
  }
  // The member defaults stand for downloadOnly and unsupported.
  return {};
}

}  // namespace tovan
