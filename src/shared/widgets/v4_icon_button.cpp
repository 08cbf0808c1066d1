/*
 * Paints a rounded glass square with a centred glyph and forwards clicks to a stored callback. The
 * compact flag drives the shadow, fixed size, corner radius and glyph size together; restyle()
 * applies the first two at construction, on a compact change and on an appearance change, while
 * paintEvent() works out the rest.
 */
#include "shared/widgets/v4_icon_button.h"

#include <QPainter>
#include <QPainterPath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

V4IconButton::V4IconButton(const IconGlyph& icon, const QString& tooltip, bool compact, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_compact(compact) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Makes Qt repaint when the pointer enters or leaves, which the underMouse() tint depends on.
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The callback is looked up at click time, so setOnPressed() can replace it after
    // construction.
    if (m_onPressed) m_onPressed();
  });
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void V4IconButton::setGlyph(const IconGlyph& icon) {
  m_icon = icon;
  update();
}

void V4IconButton::setCompact(bool compact) {
  m_compact = compact;
  restyle();
}

void V4IconButton::restyle() {
  const auto colors = V4ThemeColors::of(this);
  applyBoxShadow(this, m_compact ? BoxShadow{colors.shadow, QPointF(0, 10), 18, 0}
                                 : BoxShadow{colors.shadow, QPointF(0, 14), 26, 0});
  setFixedSize(sizeHint());
  update();
}

QSize V4IconButton::sizeHint() const { return m_compact ? QSize(40, 40) : QSize(48, 48); }

void V4IconButton::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = m_compact ? 16 : 20;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius, radius);
  painter.fillPath(shape, colors.glass);
  // Pressed is tested first because a pressed button is usually hovered too, and the tints must
  // not add up.
  if (isDown()) {
    painter.fillPath(shape, withOpacity(colors.primaryText, 0.10));
  } else if (underMouse()) {
    painter.fillPath(shape, withOpacity(colors.primaryText, 0.04));
  }
  const double iconSize = m_compact ? 19 : 21;
  // In the 48 px button the centre is 24, so the 21 px glyph starts at 13.5.
  const QPointF center = QRectF(rect()).center();
  paintIconGlyph(painter, QRectF(center.x() - iconSize / 2, center.y() - iconSize / 2, iconSize, iconSize), m_icon,
                 colors.primaryText);
}

}  // namespace tovan
