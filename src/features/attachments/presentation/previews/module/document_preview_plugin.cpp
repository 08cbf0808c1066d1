/*
 * Answers the module's two requests by handing them to the PDF and zip classes; their nullptr for
 * input that cannot be opened goes straight to the caller.
 */
#include "features/attachments/presentation/previews/module/document_preview_plugin.h"

#include "features/attachments/presentation/previews/module/pdf_preview_document.h"
#include "features/attachments/presentation/previews/module/zip_preview_package.h"

namespace tovan {

std::unique_ptr<PreviewPdfDocument> DocumentPreviewPlugin::openPdf(const QByteArray& bytes) {
  return PdfPreviewDocument::open(bytes);
}

std::unique_ptr<PreviewPackage> DocumentPreviewPlugin::openPackage(const QString& path) {
  return ZipPreviewPackage::open(path);
}

}  // namespace tovan
