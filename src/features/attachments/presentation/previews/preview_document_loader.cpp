/*
 * Turns a stored file into what a preview shows: a string, a formatted text document or raw PDF
 * bytes, chosen by kind. The reading helpers report trouble by throwing PreviewReadFailure, and
 * loadPreviewDocument turns that into the error field of its result. Markdown and DOCX documents
 * are built on the calling thread and moved to the home thread as the last step.
 */
#include "features/attachments/presentation/previews/preview_document_loader.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>

#include "features/attachments/presentation/previews/document_preview_module.h"
#include "features/attachments/presentation/previews/docx_document_reader.h"

namespace tovan {

// The base class is deliberately not called, since its lookup would open local files named by the
// document.
QVariant UntrustedTextDocument::loadResource(int type, const QUrl& name) {
  Q_UNUSED(type);
  Q_UNUSED(name);
  return {};
}

QString previewReadFailedText() { return QStringLiteral("文件读取失败"); }
QString previewTooLargeText() { return QStringLiteral("文件过大，无法预览"); }
QString previewModuleFailedText() { return QStringLiteral("文档预览组件加载失败，无法预览该文件"); }

namespace {

// Markdown as Qt lays it out sets headings, paragraphs and table cells tight against each other: give them the
// room of a reading view.
void spaceMarkdownDocument(QTextDocument& document) {
  QTextCursor cursor(&document);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Setting a block format replaces the old one, so the code starts from the existing format and
    // changes only the margins. A level 2 heading gets 14 above and 6 below, a level 3 heading 10
    // and 6, and a paragraph keeps its top margin with 4 below.
    QTextBlockFormat format = block.blockFormat();
    const int level = format.headingLevel();
    format.setTopMargin(level > 0 ? (level <= 2 ? 14 : 10) : format.topMargin());
    format.setBottomMargin(level > 0 ? 6 : 4);
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
  }
  // childFrames lists direct children only, so a table nested inside another frame keeps its own
  // spacing.
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
      QTextTableFormat format = table->format();
      format.setCellPadding(6);
      format.setCellSpacing(0);
      format.setTopMargin(6);
      format.setBottomMargin(8);
      table->setFormat(format);
    }
  }
}

QByteArray readWholePreviewFile(const QString& path, qint64 maxBytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw PreviewReadFailure{previewReadFailedText()};
  if (file.size() > maxBytes) throw PreviewReadFailure{previewTooLargeText()};
  // Read with the cap, not the size seen a moment ago: the file may still grow.
  QByteArray bytes = file.read(maxBytes + 1);
  // The one extra byte asked for tells a full file from an oversized one: with a limit of 100, 100
  // bytes pass and 101 are refused.
  if (bytes.size() > maxBytes) throw PreviewReadFailure{previewTooLargeText()};
  // A failed read can look like a short or empty file, and only the error state tells them apart.
  if (file.error() != QFileDevice::NoError) throw PreviewReadFailure{previewReadFailedText()};
  return bytes;
}

// Takes ownership of the document. Call it on the thread the document lives on and only once
// building is done, because a thread can give its own objects away but not fetch them back. A null
// home leaves the document where it is.
std::shared_ptr<QTextDocument> handOverPreviewDocument(UntrustedTextDocument* document, QThread* home) {
  if (home) document->moveToThread(home);
  // Released on its own thread, whichever thread drops the last reference.
  return std::shared_ptr<QTextDocument>(document, [](QTextDocument* d) { d->deleteLater(); });
}

}  // namespace

QString readPreviewTextFile(const QString& path, qint64 maxBytes) {
  const QByteArray bytes = readWholePreviewFile(path, maxBytes);
  // Stateless makes a character cut off at the end of the file count as an error instead of being
  // held back for a further call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode is lazy: the conversion happens on assignment to a QString, so the error flag means
  // something only after this line.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw PreviewReadFailure{previewReadFailedText()};
  return text;
}

PreviewDocumentContent loadPreviewDocument(const QString& path, AttachmentPreviewKind kind,
                                           const PreviewDocumentStyle& style, const PreviewReadLimits& limits,
                                           QThread* home, DocumentPreviewModule& module) {
  PreviewDocumentContent content;
  try {
    switch (kind) {
      case AttachmentPreviewKind::plainText: content.text = readPreviewTextFile(path, limits.maxTextBytes); break;
      case AttachmentPreviewKind::markdown: {
        const QString text = readPreviewTextFile(path, limits.maxTextBytes);
        auto* document = new UntrustedTextDocument;
        // Raw HTML stays text: an untrusted file must not bring its own markup.
        document->setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                    QTextDocument::MarkdownNoHTML));
        spaceMarkdownDocument(*document);
        content.document = handOverPreviewDocument(document, home);
        break;
      }
      case AttachmentPreviewKind::docx: {
        DocumentPreviewEngine* engine = module.engine();
        if (!engine) throw PreviewReadFailure{previewModuleFailedText()};
        auto* document = new UntrustedTextDocument;
        // The document is still a raw pointer here, so a failing reader must free it before the
        // exception goes on to the outer handlers.
        try {
          readDocxDocument(*engine, path, *document, style, limits);
        } catch (...) {
          delete document;
          throw;
        }
        content.document = handOverPreviewDocument(document, home);
        break;
      }
      case AttachmentPreviewKind::pdf:
        // Loaded here rather than on the interface thread, which opens the document from the bytes.
        if (!module.engine()) throw PreviewReadFailure{previewModuleFailedText()};
        content.pdfBytes = readWholePreviewFile(path, limits.maxPdfBytes);
        break;
      // Returns with every field empty, the error included.
      case AttachmentPreviewKind::unsupported: break;
    }
  } catch (const PreviewReadFailure& failure) {
    // Resets whatever was filled in before the failure, so that the error stands alone.
    content = {};
    content.error = failure.message;
  } catch (...) {
    content = {};
    content.error = previewReadFailedText();
  }
  return content;
}

}  // namespace tovan
