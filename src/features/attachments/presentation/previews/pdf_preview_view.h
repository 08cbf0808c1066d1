#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <memory>
#include <vector>

namespace tovan {

class PreviewPdfDocument;

// A read-only view of a PDF: pages one after another, rendered off the interface thread at the screen's pixel
// ratio; zoom (Ctrl + wheel, Ctrl and +/-/0), pan (scroll bars, wheel, middle-button drag), keyboard paging
// (Page Up/Down, Space, Home/End, Left/Right by page) and text selection with the mouse, Ctrl+A and Ctrl+C.
class PdfPreviewView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit PdfPreviewView(QWidget* parent = nullptr);
  ~PdfPreviewView() override;

  void setDocument(std::unique_ptr<PreviewPdfDocument> document);
  PreviewPdfDocument* document() const { return m_document.get(); }
  int pageCount() const { return int(m_pages.size()); }

  double zoom() const { return m_zoom; }
  void setZoom(double zoom);
  // Where a page is drawn, in viewport coordinates.
  QRect pageRect(int page) const;
  // The last page whose top is at or above the top of the viewport.
  int currentPage() const;
  void goToPage(int page);

  bool hasSelection() const;
  QString selectedText() const;
  void selectAll();
  void clearSelection();
  // The selected text to the clipboard; nothing happens without a selection.
  void copy();

 Q_SIGNALS:
  void selectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct PagePoint {
    int page = -1;
    QPointF point;  // in PDF points from the page's top left
  };
  struct PageSelection;

  double pixelsPerPoint() const;
  void relayout();
  void dropRenders();
  PagePoint locate(const QPoint& viewportPoint) const;
  void updateSelection();
  const QList<QRectF>& lineRects(int page);
  QPointF snapToText(int page, const QPointF& point);
  void onPageRendered(int page, QSize imageSize, const QImage& image, quint64 requestId);
  QSize pixelSizeOf(int page) const;

  std::unique_ptr<PreviewPdfDocument> m_document;
  double m_zoom = 1.0;
  QList<QRect> m_pages;  // in content coordinates
  QSize m_contentSize;
  QHash<int, QImage> m_images;
  QHash<int, quint64> m_requests;
  PagePoint m_anchor;
  PagePoint m_focus;
  bool m_selecting = false;
  bool m_panning = false;
  QPoint m_panFrom;
  std::vector<PageSelection> m_selection;
  QHash<int, QList<QRectF>> m_lineRects;  // the text's line boxes of each page, in points
};

}  // namespace tovan
