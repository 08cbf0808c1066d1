#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTextDocument>
#include <memory>

#include "features/attachments/domain/attachment_preview_capability.h"

class QThread;

namespace tovan {

class DocumentPreviewModule;

// A document of untrusted content: it loads no resources at all (no remote or local images, no style sheets).
class UntrustedTextDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// How much a preview reads before it gives up with "文件过大，无法预览".
struct PreviewReadLimits {
  qint64 maxTextBytes = qint64(64) << 20;
  qint64 maxPdfBytes = qint64(512) << 20;
  // One uncompressed part of a DOCX package, and all parts read together.
  qint64 maxEntryBytes = qint64(32) << 20;
  qint64 maxTotalBytes = qint64(64) << 20;
};

// Theme colours the reader needs while it builds a document away from the widgets.
struct PreviewDocumentStyle {
  QColor tableBorder;
};

// A failure to read a file for the preview, with the text shown in its place.
struct PreviewReadFailure {
  QString message;
};

QString previewReadFailedText();
QString previewTooLargeText();
// The text of a PDF or DOCX preview when the document preview module cannot be loaded.
QString previewModuleFailedText();

// The decoded content of a stored file. Exactly one of error, text, document and pdfBytes is meaningful.
struct PreviewDocumentContent {
  QString error;
  QString text;
  std::shared_ptr<QTextDocument> document;
  QByteArray pdfBytes;
};

// Reads and decodes the file for its kind. Runs on a worker thread; a built document is handed to `home`
// (the interface thread) before it is returned. Text must be valid UTF-8. PDF and DOCX load the module first.
PreviewDocumentContent loadPreviewDocument(const QString& path, AttachmentPreviewKind kind,
                                           const PreviewDocumentStyle& style, const PreviewReadLimits& limits,
                                           QThread* home, DocumentPreviewModule& module);

// The whole file as strict UTF-8 (a byte order mark is dropped); throws PreviewReadFailure.
QString readPreviewTextFile(const QString& path, qint64 maxBytes);

}  // namespace tovan
