/*
 * Paints a one pixel line whose colour is worked out at each paint from an optional colour and an
 * optional opacity. The setters only store their value and ask for a repaint.
 */
#include "shared/widgets/v4_divider.h"

#include <QPainter>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

V4Divider::V4Divider(double indent, QWidget* parent) : QWidget(parent), m_indent(indent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followAppearance(this, [this] { update(); });
}

void V4Divider::setIndent(double indent) {
  m_indent = indent;
  update();
}

void V4Divider::setColor(std::optional<QColor> color) {
  m_color = std::move(color);
  update();
}

void V4Divider::setOpacity(std::optional<double> opacity) {
  m_opacity = opacity;
  update();
}

QColor V4Divider::effectiveColor() const {
  const QColor color = m_color.value_or(V4ThemeColors::of(this).hairline);
  // The opacity scales the alpha the colour already has: alpha 0.5 with opacity 0.4 gives 0.2.
  return m_opacity ? withOpacity(color, color.alphaF() * *m_opacity) : color;
}

void V4Divider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The gap is on the side where reading starts: at width 200 and indent 16 the line runs from 16
  // to 200, or from 0 to 184 right to left.
  const QRectF line = rtl ? QRectF(0, 0, width() - m_indent, 1) : QRectF(m_indent, 0, width() - m_indent, 1);
  painter.fillRect(line, effectiveColor());
}

}  // namespace tovan
