/*
 * Places two boxes and a drag handle by hand. The width the owner wants and the width of a running
 * drag are kept apart, and relayout() alone turns whichever applies into geometry within the
 * limits. The handle translates pointer movement into dragBy() and the end of a drag into
 * endDrag(). Once a drag ends the owner's width applies again, so the owner has to store the
 * reported widths with setLeftWidth() for the result to last.
 */
#include "shared/widgets/resizable_wide_split_pane.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/theme/fixed_colors.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// The handle: horizontal drags on its whole area, a 1 px line in its centre.
class WideSplitHandle : public QWidget {
 public:
  explicit WideSplitHandle(ResizableWideSplitPane* pane) : QWidget(pane), m_pane(pane) {
    setCursor(Qt::SizeHorCursor);
    setAccessibleName(QStringLiteral("调整左右栏宽度"));
    // The press has to give the handle keyboard focus, or Escape would not reach keyPressEvent()
    // during a drag.
    setFocusPolicy(Qt::ClickFocus);
    followAppearance(this, [this] { update(); });
  }

 protected:
  // The page colour behind the line, so the gap between the panes never shows the window's own grey.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
    // With a width of 8 the line covers 3.5 to 4.5.
    painter.fillRect(QRectF((width() - 1) / 2.0, 0, 1, height()), m_pane->m_dividerColor);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Global coordinates, because the handle moves along with the drag and local ones would shift
    // under the pointer.
    m_lastX = event->globalPosition().x();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!m_lastX) return;
    const double x = event->globalPosition().x();
    const double dx = x - *m_lastX;
    m_lastX = x;
    if (dx != 0) m_pane->dragBy(dx);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !m_lastX) return;
    finish();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && m_lastX) {
      // Escape keeps the width reached so far, just as a release does; the later release is
      // ignored because m_lastX is empty by then.
      finish();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    // A hidden handle may get no release; without this the dragged width would go on overriding
    // the owner's.
    if (m_lastX) finish();
    QWidget::hideEvent(event);
  }

 private:
  void finish() {
    m_lastX.reset();
    m_pane->endDrag();
  }

  ResizableWideSplitPane* m_pane;
  std::optional<double> m_lastX;
};

namespace {
QWidget* boxFor(QWidget* pane, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layout makes the pane a child of the box; without a pane the box stays empty.
  if (pane) layout->addWidget(pane);
  return box;
}
}  // namespace

ResizableWideSplitPane::ResizableWideSplitPane(QWidget* leftPane, QWidget* rightPane, QWidget* parent)
    : QWidget(parent),
      m_leftBox(boxFor(leftPane, this)),
      m_rightBox(boxFor(rightPane, this)),
      m_handle(new WideSplitHandle(this)),
      m_dividerColor(QColor::fromRgba(fixed_colors::kSplitPaneDivider)) {
  setKeys(QStringLiteral("wideChatLeftPane"), QStringLiteral("wideChatRightPane"),
          QStringLiteral("wideChatSplitHandle"));
}

void ResizableWideSplitPane::setKeys(const QString& leftPaneKey, const QString& rightPaneKey,
                                     const QString& splitHandleKey) {
  m_leftBox->setObjectName(leftPaneKey);
  m_rightBox->setObjectName(rightPaneKey);
  m_handle->setObjectName(splitHandleKey);
}

void ResizableWideSplitPane::setDividerColor(const QColor& color) {
  m_dividerColor = color;
  m_handle->update();
}

void ResizableWideSplitPane::setLeftWidth(double width) {
  m_leftWidth = width;
  // During a drag the width is only stored, so an owner that answers leftWidthChanged() with this
  // call does not disturb the drag.
  if (!m_dragging) relayout();
}

void ResizableWideSplitPane::setMinLeftWidth(double width) {
  m_minLeft = width;
  relayout();
}

void ResizableWideSplitPane::setMinRightWidth(double width) {
  m_minRight = width;
  relayout();
}

// With the default minimums, a width of 1200 gives 1200 - 480 - 8 = 712, and 700 gives 212, raised
// to 320. The result is never below the minimum, as std::clamp() requires of its upper bound.
double ResizableWideSplitPane::maxLeftWidth() const { return std::max(m_minLeft, width() - m_minRight - kHandleWidth); }

void ResizableWideSplitPane::relayout() {
  m_shownLeft = std::clamp(m_dragging.value_or(m_leftWidth), m_minLeft, maxLeftWidth());
  // Rounded once, and the other two positions follow from the result, so no gap or overlap appears
  // between the columns.
  const int left = static_cast<int>(std::lround(m_shownLeft));
  const int handle = static_cast<int>(kHandleWidth);
  m_leftBox->setGeometry(0, 0, left, height());
  m_handle->setGeometry(left, 0, handle, height());
  m_rightBox->setGeometry(left + handle, 0, std::max(0, width() - left - handle), height());
}

void ResizableWideSplitPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void ResizableWideSplitPane::dragBy(double dx) {
  // Starts from the width laid out, not the one wanted: if the owner wants 900 but only 712 fits,
  // a move of -10 gives 702 at once.
  const double next = std::clamp(m_shownLeft + dx, m_minLeft, maxLeftWidth());
  m_dragging = next;
  relayout();
  Q_EMIT leftWidthChanged(next);
}

void ResizableWideSplitPane::endDrag() {
  // Emitted while the drag still counts as running, so a setLeftWidth() from the handler is just
  // stored and the relayout() below uses it. A press without movement reports nothing.
  if (m_dragging) Q_EMIT leftWidthChanged(*m_dragging);
  m_dragging.reset();
  relayout();
}

}  // namespace tovan
