/*
 * Draws a count inside a filled circle whose size follows the length of the displayed text. The
 * constructor and setCount both fix the widget to sizeHint, so the ellipse painted over rect()
 * fits the current count.
 */
#include "shared/widgets/v4_unread_badge.h"

#include <QPainter>

#include "core/theme/fixed_colors.h"
#include "shared/widgets/app_visual.h"
#include "shared/widgets/kit_style.h"

namespace tovan {

V4UnreadBadge::V4UnreadBadge(int count, QWidget* parent) : QWidget(parent), m_count(count) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  applyBoxShadow(this, AppVisual::glow());
  followAppearance(this, [this] { update(); });
}

void V4UnreadBadge::setCount(int count) {
  m_count = count;
  setFixedSize(sizeHint());
  update();
}

QString V4UnreadBadge::text() const { return AppVisual::unreadText(m_count); }
// text() alone decides both sizes: a count of 7 is one character and gives 26 px, while 12 gives
// 31 px.
int V4UnreadBadge::diameter() const { return text().size() == 1 ? 26 : 31; }
int V4UnreadBadge::textSize() const { return text().size() == 1 ? 12 : 11; }

void V4UnreadBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(fixed_colors::kAccentBlue));
  painter.drawEllipse(QRectF(rect()));
  painter.setFont(kitFont(textSize()));
  painter.setPen(QColor::fromRgba(fixed_colors::kOnAccentBlue));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace tovan
