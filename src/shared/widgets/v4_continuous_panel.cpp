/*
 * Paints a rounded surface and lays one child over all of it, masked to the same corners. The mask
 * is a fixed region made for one size, so clipChild() runs again when the child is set or resized,
 * which an event filter on the child reports, and when the radius changes.
 */
#include "shared/widgets/v4_continuous_panel.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

V4ContinuousPanel::V4ContinuousPanel(QWidget* child, double borderRadius, QWidget* parent)
    : QWidget(parent), m_radius(borderRadius) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  followAppearance(this, [this] { update(); });
  if (child) setChild(child);
}

// The panel owns its child: a replaced one is deleted once control returns to the event loop, so
// callers must not keep using it. Passing null just empties the panel.
void V4ContinuousPanel::setChild(QWidget* child) {
  if (m_child == child) return;
  if (m_child) {
    layout()->removeWidget(m_child);
    m_child->deleteLater();
  }
  m_child = child;
  if (child) {
    layout()->addWidget(child);
    child->installEventFilter(this);
    clipChild();
  }
}

bool V4ContinuousPanel::eventFilter(QObject* watched, QEvent* event) {
  // A replaced child still has this filter until it is deleted; comparing with m_child ignores its
  // events.
  if (watched == m_child && event->type() == QEvent::Resize) clipChild();
  return QWidget::eventFilter(watched, event);
}

void V4ContinuousPanel::clipChild() {
  if (!m_child) return;
  // With square corners or no area there is nothing to cut, and a mask left from an earlier radius
  // or size has to go.
  if (m_radius <= 0 || m_child->size().isEmpty()) {
    m_child->clearMask();
    return;
  }
  // Widget masks have no anti-aliasing; the panel's own painted edge stays smooth beneath it.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(m_child->rect()), m_radius, m_radius);
  m_child->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void V4ContinuousPanel::setBorderRadius(double radius) {
  m_radius = radius;
  clipChild();
  update();
}

QColor V4ContinuousPanel::surfaceColor() const {
  const auto colors = V4ThemeColors::of(this);
  return Appearance::instance().theme().isDark() ? colors.panel : withOpacity(colors.panel, 0.52);
}

void V4ContinuousPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
  painter.fillPath(shape, surfaceColor());
}

}  // namespace tovan
