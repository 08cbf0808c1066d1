/*
 * Shows the current label with an arrow and opens a list of labels in a popup to pick another. A
 * click or key press leads to openMenu(), which gives the panel its own copy of the labels and a
 * callback into choose(). That closes the popup, stores the index and emits activated(). m_current
 * is either a valid index into m_labels or -1 for no selection, and the setters keep it so.
 */
#include "shared/widgets/v4_dropdown_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/widgets/anchored_popup.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kArrow = 24;
constexpr int kItemHeight = 44;
constexpr int kMenuPadding = 8;
constexpr int kItemPaddingH = 16;

// The list of labels shown in the overlay.
class DropdownMenuPanel : public QWidget {
 public:
  DropdownMenuPanel(QStringList labels, int current, int minWidth, std::function<void(int)> onChoose)
      : m_labels(std::move(labels)), m_current(current), m_minWidth(minWidth), m_onChoose(std::move(onChoose)) {
    setObjectName(QStringLiteral("v4DropdownMenu"));
    setMouseTracking(true);
    const auto colors = V4ThemeColors::of(this);
    applyBoxShadow(this, BoxShadow{colors.shadow, QPointF(0, 10), 18, 0});
  }

  // At least as wide as the button that opens it, and wider if a label needs it. Three labels give
  // a height of 3 * 44 + 2 * 8 = 148.
  QSize sizeHint() const override {
    const QFontMetrics metrics(kitFont(14));
    int width = m_minWidth;
    for (const auto& label : m_labels) width = std::max(width, metrics.horizontalAdvance(label) + 2 * kItemPaddingH);
    return {width, static_cast<int>(m_labels.size()) * kItemHeight + 2 * kMenuPadding};
  }

  // Returns the row under a point, or -1 in the padding and outside the sides.
  int indexAt(const QPoint& pos) const {
    if (pos.x() < 0 || pos.x() >= width()) return -1;
    const int index = (pos.y() - kMenuPadding) / kItemHeight;
    // The test on y is needed because integer division rounds toward zero: y = 0 gives (0 - 8) /
    // 44 = 0, which would pass for the first row. In the bottom padding of three rows, y = 140
    // gives 132 / 44 = 3, which the upper bound rejects.
    return pos.y() >= kMenuPadding && index < m_labels.size() ? index : -1;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, colors.panel);
    const QFont font = kitFont(14);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (int i = 0; i < m_labels.size(); ++i) {
      const QRect row(0, kMenuPadding + i * kItemHeight, width(), kItemHeight);
      if (i == m_hover || i == m_current) {
        // A row that is both hovered and current gets the hover tint only; the two are not added.
        painter.fillRect(row, withOpacity(colors.primaryText, i == m_hover ? 0.06 : 0.04));
      }
      painter.setPen(colors.primaryText);
      const QRect text = row.adjusted(kItemPaddingH, 0, -kItemPaddingH, 0);
      painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       metrics.elidedText(m_labels[i], Qt::ElideRight, text.width()));
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const int hover = indexAt(event->position().toPoint());
    if (hover != m_hover) {
      m_hover = hover;
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    m_hover = -1;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const int index = indexAt(event->position().toPoint());
    // The callback closes the popup this panel is shown in, so it stays the last step and no
    // member is touched after it.
    if (index >= 0) m_onChoose(index);
  }

 private:
  QStringList m_labels;
  int m_current;
  int m_minWidth;
  std::function<void(int)> m_onChoose;
  int m_hover = -1;
};

}  // namespace

V4DropdownButtonBase::V4DropdownButtonBase(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  followAppearance(this);
}

V4DropdownButtonBase::~V4DropdownButtonBase() {
  if (m_popup) m_popup->close();
}

// Closes the menu first, since an open panel still shows its copy of the old labels. The selection
// is kept by position, not by text: index 3 is dropped when only three labels remain, while index
// 1 now names whatever stands second.
void V4DropdownButtonBase::setLabels(const QStringList& labels) {
  closeMenu();
  m_labels = labels;
  if (m_current >= m_labels.size()) m_current = -1;
  updateGeometry();
  update();
}

// An index out of range clears the selection. activated() is not emitted here, only for a choice
// made in the menu.
void V4DropdownButtonBase::setCurrentIndex(int index) {
  m_current = index >= 0 && index < m_labels.size() ? index : -1;
  update();
}

// Measured over all labels, not just the current one, so the hint does not change with the
// selection. A widest label of 60 px gives 60 + 8 + 24 = 92.
QSize V4DropdownButtonBase::sizeHint() const {
  const QFontMetrics metrics(kitFont(14));
  int width = 0;
  for (const auto& label : m_labels) width = std::max(width, metrics.horizontalAdvance(label));
  return {width + 8 + kArrow, std::max(48, metrics.height() + 16)};
}

void V4DropdownButtonBase::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont font = kitFont(14);
  painter.setFont(font);
  painter.setPen(colors.primaryText);
  const QRect text(0, 0, std::max(0, width() - kArrow - 8), height());
  if (m_current >= 0) {
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(m_labels[m_current], Qt::ElideRight, text.width()));
  }
  paintIconGlyph(painter, QRectF(width() - kArrow, (height() - kArrow) / 2.0, kArrow, kArrow), glyphs::arrowDropDown(),
                 isEnabled() ? colors.secondaryText : colors.tertiaryText);
}

void V4DropdownButtonBase::openMenu() {
  if (m_popup || m_labels.isEmpty() || !isEnabled()) return;
  auto* panel = new DropdownMenuPanel(m_labels, m_current, width(), [this](int index) { choose(index); });
  m_popup = AnchoredPopup::open(this, panel, [](const QRect& anchor, const QSize& size, const QRect& overlay) {
    // Aligns with the button's left edge but moves left to fit: in an overlay from 0 to 799, a
    // panel 200 wide for a button at 700 goes to 600. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires, when the panel is wider than the
    // overlay.
    int x = std::clamp(anchor.left(), overlay.left(), std::max(overlay.left(), overlay.right() + 1 - size.width()));
    int y = anchor.bottom() + 1;
    // Flips above the button when there is no room below: with the overlay ending at 599, a 148 px
    // panel under a button covering 500 to 547 would reach 696, so it goes to 500 - 148 = 352, and
    // never above the overlay's top.
    if (y + size.height() > overlay.bottom() + 1) y = std::max(overlay.top(), anchor.top() - size.height());
    return QPoint(x, y);
  });
  if (m_popup) connect(m_popup, &AnchoredPopup::dismissRequested, this, &V4DropdownButtonBase::closeMenu);
}

void V4DropdownButtonBase::closeMenu() {
  if (m_popup) m_popup->close();
  m_popup = nullptr;
}

// The index is stored before the signal, so handlers already see the new selection and a closed
// menu. Choosing the current entry again emits as well.
void V4DropdownButtonBase::choose(int index) {
  closeMenu();
  if (index < 0 || index >= m_labels.size()) return;
  setCurrentIndex(index);
  Q_EMIT activated(index);
}

void V4DropdownButtonBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = true;
}

void V4DropdownButtonBase::mouseReleaseEvent(QMouseEvent* event) {
  // The menu opens only if the left press began on this widget and the release is still inside it;
  // dragging off before letting go cancels.
  if (m_pressed && rect().contains(event->position().toPoint())) openMenu();
  m_pressed = false;
}

void V4DropdownButtonBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    openMenu();
    return;
  }
  // Other keys go to the base class, so they can travel on to the parent.
  QWidget::keyPressEvent(event);
}

void V4DropdownButtonBase::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    // A menu left open would still let the user choose from a disabled control.
    if (!isEnabled()) closeMenu();
    update();
  }
}

bool V4DropdownButtonBase::isOpen() const { return !m_popup.isNull(); }

}  // namespace tovan
