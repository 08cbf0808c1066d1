/*
 * Lays out and paints one clickable settings row without a layout object. The title and value are
 * child widgets placed by relayout(), while the highlight and the chevron are painted on the row
 * itself. relayout() works from the right edge inwards and runs again whenever the size, the
 * appearance or a child's size hint changes, or the row is shown. Both children let the mouse
 * through, so a press anywhere lands on the button and ends in the stored action.
 */
#include "features/profile/presentation/widgets/profile_setting_row.h"

#include <QPainter>

#include "shared/widgets/elided_label.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kRowPadLeft = 28;
constexpr int kRowPadRight = 18;
constexpr int kRowPadVertical = 8;
constexpr int kRowGap = 16;
constexpr int kRowChevronGap = 8;
constexpr int kRowChevron = 22;

}  // namespace

ProfileSettingRow::ProfileSettingRow(const QString& title, QWidget* value, std::function<void()> action,
                                     const QString& semanticLabel, int valueWidth, QWidget* parent)
    : QAbstractButton(parent),
      m_title(new ElidedLabel(
          title, 16, [](const V4ThemeColors& c) { return c.primaryText; }, this)),
      m_value(value),
      m_valueWidth(valueWidth),
      m_action(std::move(action)) {
  setAccessibleName(semanticLabel);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_title->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // A row may have no value view; its box still takes up the value width.
  if (m_value) {
    m_value->setParent(this);
    m_value->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_action) m_action();
  });
  followAppearance(this, [this] {
    // A new appearance can change the fonts and with them the size hint, so the parent layout is
    // told before the children are placed again.
    updateGeometry();
    relayout();
    update();
  });
}

// The title's own width is not asked for; a flat 80 px is added instead, so a value width of 104
// gives 276. For the height, content of 48 px with its padding makes 64 and is raised to 66, while
// content of 60 px gives 76.
QSize ProfileSettingRow::sizeHint() const {
  const int valueHeight = m_value ? m_value->sizeHint().height() : 0;
  const int content = std::max({m_title->sizeHint().height(), valueHeight, kRowChevron});
  return {kRowPadLeft + kRowGap + m_valueWidth + kRowChevronGap + kRowChevron + kRowPadRight + 80,
          std::max(kMinHeight, content + 2 * kRowPadVertical)};
}

// A minimum width of 0 lets a layout squeeze the row below its hint, while its full height is
// kept.
QSize ProfileSettingRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ProfileSettingRow::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  relayout();
}

// A value that changed its size hint (a new nickname) asks its parent for a layout: place it again. While the row
// is hidden (a page above it) no such request comes, so it is placed again when shown.
bool ProfileSettingRow::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QAbstractButton::event(event);
}

void ProfileSettingRow::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  relayout();
}

// With a width of 400 and a value width of 104, the chevron starts at 360, the value box spans 248
// to 352, and the title spans 28 to 232.
void ProfileSettingRow::relayout() {
  const int chevronLeft = width() - kRowPadRight - kRowChevron;
  const int valueRight = chevronLeft - kRowChevronGap;
  // In a narrow row both edges stop at the left padding, so the title width never turns negative:
  // at a width of 100 the title gets 0 px and the value box shrinks to 28 to 52.
  const int valueLeft = std::max(kRowPadLeft, valueRight - m_valueWidth);
  const int titleRight = std::max(kRowPadLeft, valueLeft - kRowGap);
  const int titleHeight = m_title->sizeHint().height();
  m_title->setGeometry(kRowPadLeft, (height() - titleHeight) / 2, titleRight - kRowPadLeft, titleHeight);
  if (m_value) {
    const QSize hint = m_value->sizeHint();
    // The value keeps its hinted size up to the limits of the box and is pushed to the right: 48
    // px wide in a box ending at 352, it starts at 304.
    const int width = std::min(hint.width(), valueRight - valueLeft);
    const int height = std::min(hint.height(), this->height() - 2 * kRowPadVertical);
    m_value->setGeometry(valueRight - width, (this->height() - height) / 2, width, height);
  }
}

void ProfileSettingRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  if (isDown() || underMouse() || hasFocus()) painter.fillRect(rect(), withOpacity(colors.primaryText, 0.04));
  // This position must match chevronLeft in relayout(), or the value would no longer keep its gap
  // to the chevron.
  const QRectF chevron(width() - kRowPadRight - kRowChevron, (height() - kRowChevron) / 2.0, kRowChevron, kRowChevron);
  paintIconGlyph(painter, chevron, glyphs::chevronRight(), colors.tertiaryText);
}

}  // namespace tovan
