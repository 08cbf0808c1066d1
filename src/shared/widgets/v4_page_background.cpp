/*
 * Fills the page with its background colour, adds two circles when the theme is not dark, and lets
 * one child cover the whole area through a layout without margins. The circles show only where the
 * child leaves its own background unpainted.
 */
#include "shared/widgets/v4_page_background.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

V4PageBackground::V4PageBackground(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  followAppearance(this, [this] { update(); });
  if (child) setChild(child);
}

void V4PageBackground::setChild(QWidget* child) {
  // Passing the current child again must not reach deleteLater() below.
  if (m_child == child) return;
  if (m_child) {
    layout()->removeWidget(m_child);
    m_child->deleteLater();
  }
  m_child = child;
  if (child) layout()->addWidget(child);
}

void V4PageBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto colors = V4ThemeColors::of(this);
  painter.fillRect(rect(), colors.pageBackground);
  if (Appearance::instance().theme().isDark()) return;

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(fixed_colors::kPageBackgroundGlowTopRight));
  // The circle runs 86 px past the right edge and 44 px above the top: at width 400 it spans x 258
  // to 486.
  painter.drawEllipse(QRectF(width() + 86 - 228, -44, 228, 228));
  painter.setBrush(QColor::fromRgba(fixed_colors::kPageBackgroundGlowBottomLeft));
  painter.drawEllipse(QRectF(-130, height() - 96 - 254, 254, 254));
}

}  // namespace tovan
