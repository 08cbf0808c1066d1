/*
 * Paints a round button whose icon is chosen once at construction and whose look depends on hover,
 * press, focus and enabled state. The enter and leave handlers only flip the hover flag and ask
 * for a repaint; the paint handler reads the theme colours afresh on each pass, so no colour is
 * cached here.
 */
#include "features/chat/presentation/composer/chat_composer_icon_button.h"

#include <QPainter>
#include <QPainterPath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ChatComposerIconButton::ChatComposerIconButton(Icon icon, const QString& tooltip, const QString& key, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon) {
  setObjectName(key);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  // Tab can reach the button, but a click does not take the keyboard focus, so a text field being
  // typed in keeps it.
  setFocusPolicy(Qt::TabFocus);
  setMinimumSize(32, 32);
  followAppearance(this);
}

void ChatComposerIconButton::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ChatComposerIconButton::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void ChatComposerIconButton::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  // The highlight circle has radius 16, so it just fits the 32 px minimum size; a larger widget
  // keeps the same circle at its centre.
  if (m_hovered || isDown() || hasFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors.secondaryText, isDown() ? 0.16 : 0.08));
    painter.drawEllipse(bounds.center(), 16, 16);
  }
  const QColor ink = isEnabled() ? colors.secondaryText : withOpacity(colors.secondaryText, 0.4);
  // A 22 px icon box drawn on a 24-unit grid.
  const QRectF box(bounds.center().x() - 11, bounds.center().y() - 11, 22, 22);
  // Translate before scaling: the offset is in widget pixels, while the coordinates below are grid
  // units. The pen scales too, so its 2 units come out about 1.83 px wide.
  painter.translate(box.topLeft());
  painter.scale(22.0 / 24.0, 22.0 / 24.0);
  QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (m_icon) {
    case Icon::plus:
      painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      painter.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
      painter.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
      break;
    case Icon::smile: {
      painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      QPainterPath mouth;
      mouth.moveTo(8, 14);
      mouth.quadTo(12, 18, 16, 14);
      painter.drawPath(mouth);
      // The eyes are filled without a pen; a 2-unit outline would grow their radius from 1.3 to
      // 2.3.
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      painter.drawEllipse(QPointF(9, 9.8), 1.3, 1.3);
      painter.drawEllipse(QPointF(15, 9.8), 1.3, 1.3);
      break;
    }
    case Icon::microphone: {
      painter.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
      QPainterPath arc;
      arc.moveTo(5.5, 11);
      arc.cubicTo(5.5, 19.5, 18.5, 19.5, 18.5, 11);
      painter.drawPath(arc);
      painter.drawLine(QPointF(12, 17.5), QPointF(12, 21));
      break;
    }
    case Icon::stopCircle:
      painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      painter.drawRoundedRect(QRectF(8.5, 8.5, 7, 7), 1.2, 1.2);
      break;
  }
}

}  // namespace tovan
