/*
 * Wraps QPdfDocument and QPdfPageRenderer behind the preview interface. open loads the bytes and
 * joins the renderer to the document; after that, page sizes and text are answered directly, while
 * requestPage only queues a render. Its picture arrives later through the handler, matched by the
 * returned id.
 */
#include "features/attachments/presentation/previews/module/pdf_preview_document.h"

#include <QPdfSelection>

namespace tovan {
namespace {

PdfTextSelection pdfTextSelection(const QPdfSelection& selection) {
  return PdfTextSelection{selection.bounds(), selection.text(), selection.isValid()};
}

}  // namespace

std::unique_ptr<PdfPreviewDocument> PdfPreviewDocument::open(const QByteArray& bytes) {
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<PdfPreviewDocument> pdf(new PdfPreviewDocument);
  // The document reads from this buffer, so the buffer is a member declared ahead of it and is
  // destroyed after it.
  pdf->m_buffer.setData(bytes);
  pdf->m_buffer.open(QIODevice::ReadOnly);
  // A buffer loads at once: the status is final when load returns.
  pdf->m_document.load(&pdf->m_buffer);
  if (pdf->m_document.status() != QPdfDocument::Status::Ready) return nullptr;
  pdf->m_renderer.setRenderMode(QPdfPageRenderer::RenderMode::MultiThreaded);
  pdf->m_renderer.setDocument(&pdf->m_document);
  // The connection ends with the renderer, which is a member of self, so the lambda holds a bare
  // pointer.
  PdfPreviewDocument* self = pdf.get();
  QObject::connect(&pdf->m_renderer, &QPdfPageRenderer::pageRendered, &pdf->m_renderer,
                   [self](int page, QSize size, const QImage& image, QPdfDocumentRenderOptions, quint64 requestId) {
                     // Renders that finish while no handler is set are dropped.
                     if (self->m_rendered) self->m_rendered(page, size, image, requestId);
                   });
  return pdf;
}

PdfPreviewDocument::~PdfPreviewDocument() {
  // The renderer lets go of the document before either is destroyed.
  m_renderer.setDocument(nullptr);
}

int PdfPreviewDocument::pageCount() const { return m_document.pageCount(); }

QSizeF PdfPreviewDocument::pagePointSize(int page) const { return m_document.pagePointSize(page); }

quint64 PdfPreviewDocument::requestPage(int page, QSize size) { return m_renderer.requestPage(page, size); }

void PdfPreviewDocument::setRenderedHandler(RenderedHandler handler) { m_rendered = std::move(handler); }

PdfTextSelection PdfPreviewDocument::selection(int page, QPointF from, QPointF to) {
  return pdfTextSelection(m_document.getSelection(page, from, to));
}

PdfTextSelection PdfPreviewDocument::allText(int page) { return pdfTextSelection(m_document.getAllText(page)); }

}  // namespace tovan
