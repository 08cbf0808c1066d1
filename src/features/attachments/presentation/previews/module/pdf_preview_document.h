#pragma once

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfPageRenderer>

#include "features/attachments/presentation/previews/document_preview_engine.h"

namespace tovan {

// A PDF held in memory, with a renderer that draws its pages on a thread of its own.
class PdfPreviewDocument final : public PreviewPdfDocument {
 public:
  // nullptr when the bytes are no PDF that can be read (damaged, or locked with a password).
  static std::unique_ptr<PdfPreviewDocument> open(const QByteArray& bytes);
  ~PdfPreviewDocument() override;

  int pageCount() const override;
  QSizeF pagePointSize(int page) const override;
  quint64 requestPage(int page, QSize size) override;
  void setRenderedHandler(RenderedHandler handler) override;
  PdfTextSelection selection(int page, QPointF from, QPointF to) override;
  PdfTextSelection allText(int page) override;

 private:
  PdfPreviewDocument() = default;

  QBuffer m_buffer;
  QPdfDocument m_document;
  QPdfPageRenderer m_renderer;
  RenderedHandler m_rendered;
};

}  // namespace tovan
