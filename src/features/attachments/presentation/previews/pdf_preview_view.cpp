/*
 * Shows a PDF as one scrolling column of pages, with zoom, text selection across pages and
 * copying. Three coordinate systems meet here: PDF points within a page, content pixels in
 * m_pages, and viewport pixels, which are content pixels less the scroll offset. relayout derives
 * the content pixels from the zoom; pageRect and locate convert from there. paintEvent draws the
 * pictures at hand and requests renders for visible pages, and onPageRendered stores the answers
 * and repaints. Mouse drags set m_anchor and m_focus, from which updateSelection rebuilds the
 * selection page by page.
 */
#include "features/attachments/presentation/previews/pdf_preview_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "core/theme/fixed_colors.h"
#include "features/attachments/presentation/previews/document_preview_engine.h"
#include "features/attachments/presentation/previews/preview_copy_menu.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kPdfPageGap = 16;
constexpr double kPdfMinZoom = 0.25;
constexpr double kPdfMaxZoom = 4.0;
// Rendered pages kept around the visible ones.
constexpr int kPdfKeptPages = 2;

// The text boxes a page reports may be whole lines or single glyphs, depending on how the file places its
// text: boxes side by side on one baseline merge into one line box, in reading order.
QList<QRectF> pdfTextLines(const QList<QRectF>& boxes) {
  QList<QRectF> lines;
  for (const QRectF& box : boxes) {
    if (box.isEmpty()) continue;
    bool merged = false;
    for (QRectF& line : lines) {
      // Vertical overlap must reach half the lower of the two heights. A line from y 100 to 110
      // and a box from 101 to 111 overlap by 9, and 5 would do.
      const double overlap = std::min(line.bottom(), box.bottom()) - std::max(line.top(), box.top());
      const double height = std::min(line.height(), box.height());
      // Negative when the two overlap sideways, which passes the test below. For heights of 10 the
      // limit is 20: a gap of 15 joins a word to its line, while one of 25, as between columns,
      // starts a new line.
      const double gap = std::max(box.left() - line.right(), line.left() - box.right());
      if (overlap >= height / 2 && gap <= 2 * std::max(line.height(), box.height())) {
        line = line.united(box);
        merged = true;
        break;
      }
    }
    if (!merged) lines << box;
  }
  return lines;
}

}  // namespace

// The selected part of one page. m_selection holds these in page order, which painting and copying
// rely on.
struct PdfPreviewView::PageSelection {
  int page = 0;
  PdfTextSelection selection;
};

PdfPreviewView::PdfPreviewView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("pdf-preview-view"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(40);
  horizontalScrollBar()->setSingleStep(40);
}

// The document goes first: its renderer calls back into the view.
PdfPreviewView::~PdfPreviewView() { m_document.reset(); }

void PdfPreviewView::setDocument(std::unique_ptr<PreviewPdfDocument> document) {
  m_document = std::move(document);
  // Selection, line boxes and pictures are all keyed by page number, so those of the old document
  // would otherwise show up on the new one's pages.
  m_selection.clear();
  m_lineRects.clear();
  dropRenders();
  if (m_document) {
    m_document->setRenderedHandler([this](int page, QSize size, const QImage& image, quint64 requestId) {
      onPageRendered(page, size, image, requestId);
    });
  }
  relayout();
  verticalScrollBar()->setValue(0);
}

// A point is 1/72 inch and zoom 1 means 96 pixels per inch, so one point is 1.333 pixels there.
double PdfPreviewView::pixelsPerPoint() const { return m_zoom * 96.0 / 72.0; }

void PdfPreviewView::setZoom(double zoom) {
  zoom = std::clamp(zoom, kPdfMinZoom, kPdfMaxZoom);
  if (std::abs(zoom - m_zoom) < 1e-6) return;
  // Keep the point at the top of the viewport in place.
  const double vertical =
      m_contentSize.height() > 0 ? double(verticalScrollBar()->value()) / m_contentSize.height() : 0;
  // The share was taken from the old layout, since relayout changes both the height and the scroll
  // range. At 500 of 2000 it is 0.25; if the content grows to 3800, the view scrolls to 950.
  m_zoom = zoom;
  relayout();
  verticalScrollBar()->setValue(int(std::lround(vertical * m_contentSize.height())));
  viewport()->update();
}

// Device pixels, the size in which renders are requested and compared: a page of 816 × 1056 at a
// pixel ratio of 1.5 gives 1224 × 1584.
QSize PdfPreviewView::pixelSizeOf(int page) const {
  const double ratio = devicePixelRatioF();
  return QSize(int(std::lround(m_pages[page].width() * ratio)), int(std::lround(m_pages[page].height() * ratio)));
}

// Places the pages for the current zoom and viewport. A page of 612 × 792 points at zoom 1 becomes
// 816 × 1056 pixels; in a viewport 1000 wide it sits at x = 92, y = 16, and the next page starts
// at 16 + 1056 + 16 = 1088. Pictures are kept, as paintEvent compares their size with the new one.
void PdfPreviewView::relayout() {
  m_pages.clear();
  const int count = m_document ? m_document->pageCount() : 0;
  const double scale = pixelsPerPoint();
  int widest = 0;
  QList<QSize> sizes;
  for (int page = 0; page < count; ++page) {
    const QSizeF points = m_document->pagePointSize(page);
    // At least one pixel each way, so that a tiny page still has a rectangle to draw and hit.
    const QSize size(std::max(1, int(std::lround(points.width() * scale))),
                     std::max(1, int(std::lround(points.height() * scale))));
    sizes << size;
    widest = std::max(widest, size.width());
  }
  const int contentWidth = std::max(viewport()->width(), widest + 2 * kPdfPageGap);
  int y = kPdfPageGap;
  for (const QSize& size : sizes) {
    m_pages << QRect(QPoint((contentWidth - size.width()) / 2, y), size);
    y += size.height() + kPdfPageGap;
  }
  m_contentSize = QSize(contentWidth, count > 0 ? y : 0);
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, m_contentSize.width() - viewport()->width()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, std::max(0, m_contentSize.height() - viewport()->height()));
  viewport()->update();
}

// Requests go along with the pictures, so that paintEvent asks again for the pages it shows.
void PdfPreviewView::dropRenders() {
  m_images.clear();
  m_requests.clear();
}

// From content to viewport coordinates; a page out of range gives an empty rectangle.
QRect PdfPreviewView::pageRect(int page) const {
  if (page < 0 || page >= m_pages.size()) return {};
  return m_pages[page].translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// The last page whose top is no more than a gap below the viewport's upper edge. goToPage puts the
// top exactly there, so the two agree unless the scroll range ends first.
int PdfPreviewView::currentPage() const {
  int current = 0;
  for (int page = 0; page < m_pages.size(); ++page) {
    if (pageRect(page).top() <= kPdfPageGap) current = page;
  }
  return current;
}

void PdfPreviewView::goToPage(int page) {
  if (m_pages.isEmpty()) return;
  page = std::clamp(page, 0, int(m_pages.size()) - 1);
  verticalScrollBar()->setValue(m_pages[page].top() - kPdfPageGap);
}

void PdfPreviewView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// Page places are worked out from the scroll bars while painting, so a repaint is all a scroll
// needs.
void PdfPreviewView::scrollContentsBy(int, int) { viewport()->update(); }

void PdfPreviewView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) viewport()->update();
}

void PdfPreviewView::onPageRendered(int page, QSize imageSize, const QImage& image, quint64 requestId) {
  // Only the answer to the request on record for the page is used; others, such as those forgotten
  // by dropRenders, are ignored.
  if (m_requests.value(page) != requestId) return;
  m_requests.remove(page);
  if (page < 0 || page >= m_pages.size() || imageSize != pixelSizeOf(page) || image.isNull()) return;
  QImage shown = image;
  // Marks the picture as device pixels. Its size() stays the same, which the comparison in
  // paintEvent depends on.
  shown.setDevicePixelRatio(devicePixelRatioF());
  m_images.insert(page, shown);
  viewport()->update();
}

void PdfPreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const V4ThemeColors colors = V4ThemeColors::of(this);
  painter.fillRect(viewport()->rect(), colors.alternatePanel);
  const QRect visible = viewport()->rect();
  int first = -1;
  int last = -1;
  for (int page = 0; page < m_pages.size(); ++page) {
    const QRect rect = pageRect(page);
    if (!rect.intersects(visible)) continue;
    if (first < 0) first = page;
    last = page;
    const QImage image = m_images.value(page);
    // Rendered pages are transparent where the file draws nothing: they lie on paper.
    painter.fillRect(rect, QColor::fromRgba(fixed_colors::kDocumentPaper));
    if (!image.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(rect, image);
    }
    painter.setPen(colors.hairline);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches a pixel past the given width and height, so the rectangle is
    // shrunk to keep the line on the page.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    // A page is rendered again when it is missing or was drawn at another zoom or pixel ratio.
    if ((image.isNull() || image.size() != pixelSizeOf(page)) && !m_requests.contains(page) && m_document) {
      const QSize size = pixelSizeOf(page);
      m_requests.insert(page, m_document->requestPage(page, size));
    }
  }
  // Pages far from the viewport give their pictures back.
  if (first >= 0) {
    // Runs only when a page is visible, as first and last bound what stays: with pages 5 and 6 in
    // view, pictures of pages 3 to 8 are kept.
    for (auto it = m_images.begin(); it != m_images.end();) {
      if (it.key() < first - kPdfKeptPages || it.key() > last + kPdfKeptPages) {
        it = m_images.erase(it);
      } else {
        ++it;
      }
    }
  }
  const double scale = pixelsPerPoint();
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(colors.accent, 0.3));
  for (const PageSelection& part : m_selection) {
    const QRect rect = pageRect(part.page);
    if (!rect.intersects(visible)) continue;
    // Selection outlines are in page points: they are scaled to pixels first and then moved to the
    // page's corner. Drawn after the pages, they tint the text instead of being covered by it.
    QTransform toView;
    toView.translate(rect.x(), rect.y());
    toView.scale(scale, scale);
    for (const QPolygonF& polygon : part.selection.bounds) painter.drawPolygon(toView.map(polygon));
  }
}

PdfPreviewView::PagePoint PdfPreviewView::locate(const QPoint& viewportPoint) const {
  PagePoint result;
  if (m_pages.isEmpty()) return result;
  // The nearest page in the vertical direction; between pages the one below the gap's middle wins.
  int page = 0;
  for (int i = 0; i < m_pages.size(); ++i) {
    if (viewportPoint.y() >= pageRect(i).top() - kPdfPageGap / 2) page = i;
  }
  const QRect rect = pageRect(page);
  const double scale = pixelsPerPoint();
  const QSizeF points = m_document->pagePointSize(page);
  result.page = page;
  // Clamped to the page, so a drag that leaves it sticks to the edge. With the page at x = 92 and
  // zoom 1, viewport x 292 gives 200 / 1.333 = 150 points.
  result.point = QPointF(std::clamp((viewportPoint.x() - rect.x()) / scale, 0.0, points.width()),
                         std::clamp((viewportPoint.y() - rect.y()) / scale, 0.0, points.height()));
  return result;
}

// Worked out once per page, at the first selection that touches it. The boxes are in points, so
// zooming leaves them valid; only setDocument clears them.
const QList<QRectF>& PdfPreviewView::lineRects(int page) {
  auto it = m_lineRects.find(page);
  if (it == m_lineRects.end()) {
    QList<QRectF> boxes;
    for (const QPolygonF& polygon : m_document->allText(page).bounds) boxes << polygon.boundingRect();
    it = m_lineRects.insert(page, pdfTextLines(boxes));
  }
  return *it;
}

QPointF PdfPreviewView::snapToText(int page, const QPointF& point) {
  // Characters are only found close to where they are drawn: a point beside the text moves onto the nearest
  // line, so that a drag from a margin still starts or ends at the text next to it.
  const QList<QRectF>& lines = lineRects(page);
  const QRectF* nearest = nullptr;
  double nearestDistance = 0;
  for (const QRectF& line : lines) {
    // Only the vertical distance counts, so a point in the margin goes to the line at its own
    // height. On a tie the earlier line stays.
    const double distance = point.y() < line.top()      ? line.top() - point.y()
                            : point.y() > line.bottom() ? point.y() - line.bottom()
                                                        : 0.0;
    if (distance == 0 && point.x() >= line.left() && point.x() <= line.right()) return point;
    if (!nearest || distance < nearestDistance) {
      nearest = &line;
      nearestDistance = distance;
    }
  }
  if (!nearest) return point;
  // Keeps the point just inside the line's ends: beside a line from x 100 to 300 and y 50 to 62,
  // the point (40, 58) becomes (100.5, 56). For a line narrower than one point the inset is half
  // its width, so the clamp's bounds cannot cross.
  const double inset = std::min(0.5, nearest->width() / 2);
  return QPointF(std::clamp(point.x(), nearest->left() + inset, nearest->right() - inset), nearest->center().y());
}

// Rebuilds the selection from the two ends of the drag. It runs on each move, and announces the
// change even when nothing ends up selected.
void PdfPreviewView::updateSelection() {
  m_selection.clear();
  if (m_document && m_anchor.page >= 0 && m_focus.page >= 0) {
    PagePoint from = m_anchor;
    PagePoint to = m_focus;
    // For an upward drag across pages the ends are swapped, since the code below goes from the
    // earlier page to the later. Within one page they keep the order of the drag.
    if (to.page < from.page) std::swap(from, to);
    if (from.page == to.page) {
      const PdfTextSelection selection =
          m_document->selection(from.page, snapToText(from.page, from.point), snapToText(to.page, to.point));
      if (selection.valid) m_selection.push_back(PageSelection{from.page, selection});
    } else {
      // The first page is taken from the start point to the text nearest its lower right corner,
      // pages between are taken whole, and the last runs from the text nearest its upper left
      // corner to the end point. A drag from page 2 to page 5 gives up to four parts.
      const QSizeF size = m_document->pagePointSize(from.page);
      const PdfTextSelection head = m_document->selection(from.page, snapToText(from.page, from.point),
                                                          snapToText(from.page, QPointF(size.width(), size.height())));
      if (head.valid) m_selection.push_back(PageSelection{from.page, head});
      for (int page = from.page + 1; page < to.page; ++page) {
        m_selection.push_back(PageSelection{page, m_document->allText(page)});
      }
      const PdfTextSelection tail =
          m_document->selection(to.page, snapToText(to.page, QPointF(0, 0)), snapToText(to.page, to.point));
      if (tail.valid) m_selection.push_back(PageSelection{to.page, tail});
    }
  }
  viewport()->update();
  Q_EMIT selectionChanged();
}

// Looks at the text, not at the number of parts: a page taken whole is stored even when it has
// none, as a scanned page may.
bool PdfPreviewView::hasSelection() const {
  for (const PageSelection& part : m_selection) {
    if (!part.selection.text.isEmpty()) return true;
  }
  return false;
}

QString PdfPreviewView::selectedText() const {
  QStringList parts;
  for (const PageSelection& part : m_selection) {
    if (!part.selection.text.isEmpty()) parts << part.selection.text;
  }
  return parts.join(QLatin1Char('\n'));
}

// Asks the document for the text of each page in turn before it returns, so the cost grows with
// the page count. The ends of an earlier drag are reset, as they do not describe this selection.
void PdfPreviewView::selectAll() {
  m_selection.clear();
  m_anchor = {};
  m_focus = {};
  for (int page = 0; m_document && page < m_pages.size(); ++page) {
    m_selection.push_back(PageSelection{page, m_document->allText(page)});
  }
  viewport()->update();
  Q_EMIT selectionChanged();
}

void PdfPreviewView::clearSelection() {
  // Returns early so that listeners hear only of real changes.
  if (m_selection.empty()) return;
  m_selection.clear();
  viewport()->update();
  Q_EMIT selectionChanged();
}

void PdfPreviewView::copy() {
  const QString text = selectedText();
  // Without selected text the clipboard keeps what it has.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void PdfPreviewView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    m_panning = true;
    m_panFrom = event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  m_anchor = locate(event->position().toPoint());
  m_focus = m_anchor;
  // Without pages there is nothing to locate and no drag begins.
  m_selecting = m_anchor.page >= 0;
  if (!m_selection.empty()) {
    m_selection.clear();
    viewport()->update();
    Q_EMIT selectionChanged();
  }
  event->accept();
}

void PdfPreviewView::mouseMoveEvent(QMouseEvent* event) {
  if (m_panning) {
    const QPoint now = event->position().toPoint();
    const QPoint delta = now - m_panFrom;
    // Each move is measured from the one before. When the pointer goes 30 pixels down, the scroll
    // value falls by 30 and the page follows the hand.
    m_panFrom = now;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
    event->accept();
    return;
  }
  if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
  m_focus = locate(event->position().toPoint());
  updateSelection();
  event->accept();
}

void PdfPreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && m_panning) {
    m_panning = false;
    viewport()->setCursor(Qt::IBeamCursor);
  }
  if (event->button() == Qt::LeftButton && m_selecting) {
    // The release point may differ from the last move, so the selection is worked out once more
    // before the drag is over.
    m_focus = locate(event->position().toPoint());
    m_selecting = false;
    updateSelection();
  }
  event->accept();
}

void PdfPreviewView::keyPressEvent(QKeyEvent* event) {
  // The standard shortcuts come first, since they usually hold Control and would otherwise enter
  // the zoom branch.
  if (event == QKeySequence::Copy) {
    copy();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    selectAll();
    return;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_Plus:
      // Equal counts as plus, because on many keyboards plus is Shift with that key. From 1.0 the
      // steps are 1.25, then 1.5625; setZoom applies the limits.
      case Qt::Key_Equal: setZoom(m_zoom * 1.25); return;
      case Qt::Key_Minus: setZoom(m_zoom / 1.25); return;
      case Qt::Key_0: setZoom(1.0); return;
      default: break;
    }
  }
  QScrollBar* vertical = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_PageDown:
    // Leaves 40 pixels of the old view in sight: a viewport of 600 moves by 560. A very low
    // viewport still moves by 40.
    case Qt::Key_Space: vertical->setValue(vertical->value() + std::max(40, viewport()->height() - 40)); return;
    case Qt::Key_PageUp: vertical->setValue(vertical->value() - std::max(40, viewport()->height() - 40)); return;
    case Qt::Key_Home: vertical->setValue(0); return;
    case Qt::Key_End: vertical->setValue(vertical->maximum()); return;
    case Qt::Key_Right: goToPage(currentPage() + 1); return;
    case Qt::Key_Left: goToPage(currentPage() - 1); return;
    case Qt::Key_Escape: event->ignore(); return;  // the page closes
    default: QAbstractScrollArea::keyPressEvent(event);
  }
}

void PdfPreviewView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const int delta = event->angleDelta().y();
    // One step per event, whatever the size of its delta. A purely sideways event has a vertical
    // delta of 0 and must not zoom out.
    if (delta != 0) setZoom(delta > 0 ? m_zoom * 1.1 : m_zoom / 1.1);
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void PdfPreviewView::contextMenuEvent(QContextMenuEvent* event) {
  // The callbacks check a guarded pointer, so one that runs after the view is gone does nothing.
  const QPointer<PdfPreviewView> self(this);
  execPreviewCopyMenu(
      this, event->globalPos(), hasSelection(),
      [self] {
        if (self) self->copy();
      },
      [self] {
        if (self) self->selectAll();
      });
}

}  // namespace tovan
