/*
 * Measures a label, adds fixed padding and border to get its size, and paints the pill and text
 * from a single colour at three opacities. The size hint and the painted text area use the same
 * insets, so at its hinted width the label has exactly its measured advance.
 */
#include "shared/widgets/v4_tag.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "shared/widgets/kit_style.h"

namespace tovan {
namespace {
constexpr int kTagPadH = 9;
constexpr int kTagPadV = 5;
constexpr int kBorder = 1;
int lineHeight() { return static_cast<int>(std::ceil(kitTextPx(11))); }
}  // namespace

V4Tag::V4Tag(const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), m_label(label), m_color(color) {
  // Maximum makes the hinted width the upper limit: a layout may squeeze the tag but not stretch
  // it.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  followAppearance(this);
}

void V4Tag::setLabel(const QString& label) {
  m_label = label;
  updateGeometry();
  update();
}

void V4Tag::setColor(const QColor& color) {
  m_color = color;
  update();
}

QSize V4Tag::sizeHint() const {
  const int text = QFontMetrics(kitFont(11)).horizontalAdvance(m_label);
  // A label 30 px wide gives 30 + 2 * (9 + 1) = 50 px.
  return {text + 2 * (kTagPadH + kBorder), lineHeight() + 2 * (kTagPadV + kBorder)};
}

QSize V4Tag::minimumSizeHint() const { return {2 * (kTagPadH + kBorder), sizeHint().height()}; }

void V4Tag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Half the shorter side gives full round ends, and keeps the radius valid when the tag is
  // squeezed narrower than it is high.
  const double radius = std::min(box.height(), box.width()) / 2;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  painter.fillPath(shape, withOpacity(m_color, 0.09));
  painter.setPen(QPen(withOpacity(m_color, 0.24), kBorder));
  painter.drawPath(shape);
  const QFont font = kitFont(11);
  painter.setFont(font);
  painter.setPen(m_color);
  const QRect text = rect().adjusted(kTagPadH + kBorder, 0, -(kTagPadH + kBorder), 0);
  painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(m_label, Qt::ElideRight, text.width()));
}

}  // namespace tovan
