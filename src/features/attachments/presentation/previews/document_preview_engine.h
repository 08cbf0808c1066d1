#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>

// The interface between the client and its document preview module, which reads PDF and zip packages with
// libraries the client does not load at start. Everything here is inline: the module uses no symbol of the
// program, and no exception crosses between the two.

namespace tovan {

// Selected text of one PDF page: its boxes in points from the page's top left, and the text.
struct PdfTextSelection {
  QList<QPolygonF> bounds;
  QString text;
  bool valid = false;
};

// A loaded PDF. Lives on the thread that opened it.
class PreviewPdfDocument {
 public:
  using RenderedHandler = std::function<void(int page, QSize size, const QImage& image, quint64 requestId)>;

  virtual ~PreviewPdfDocument() = default;
  virtual int pageCount() const = 0;
  virtual QSizeF pagePointSize(int page) const = 0;
  // Renders the page at the pixel size away from the calling thread; the handler gets the picture on the
  // document's thread, with the id returned here.
  virtual quint64 requestPage(int page, QSize size) = 0;
  virtual void setRenderedHandler(RenderedHandler handler) = 0;
  // The text between two points of the page, and all of the page's text.
  virtual PdfTextSelection selection(int page, QPointF from, QPointF to) = 0;
  virtual PdfTextSelection allText(int page) = 0;
};

// An opened zip package. May be used on any one thread at a time.
class PreviewPackage {
 public:
  enum class Part { read, missing, tooLarge, failed };

  virtual ~PreviewPackage() = default;
  // The uncompressed part into bytes. tooLarge as soon as more than maxBytes would come out or the part's header
  // claims more, whichever comes first.
  virtual Part read(const char* name, qint64 maxBytes, QByteArray& bytes) = 0;
};

class DocumentPreviewEngine {
 public:
  virtual ~DocumentPreviewEngine() = default;
  // The PDF in the bytes, loaded on the calling thread; nullptr when it cannot be read.
  virtual std::unique_ptr<PreviewPdfDocument> openPdf(const QByteArray& bytes) = 0;
  // The zip package at the path; nullptr when it cannot be opened as one.
  virtual std::unique_ptr<PreviewPackage> openPackage(const QString& path) = 0;
};

}  // namespace tovan

#define TOVAN_DOCUMENT_PREVIEW_ENGINE_IID "org.tovan.DocumentPreviewEngine/1"
Q_DECLARE_INTERFACE(tovan::DocumentPreviewEngine, TOVAN_DOCUMENT_PREVIEW_ENGINE_IID)
