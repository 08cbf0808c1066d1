/*
 * Measures and paints one line of text in a font and colour worked out anew on each call, so no
 * cached copy has to be refreshed. The setters that affect the size call updateGeometry(), while
 * alignment and colour only need a repaint. Eliding happens at paint time from the current width,
 * and the full text stays stored.
 */
#include "shared/widgets/elided_label.h"

#include <QPainter>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ElidedLabel::ElidedLabel(const QString& text, double px, ColorRole color, QWidget* parent)
    : QWidget(parent), m_text(text), m_px(px), m_color(std::move(color)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  followAppearance(this);
}

void ElidedLabel::setText(const QString& text) {
  m_text = text;
  updateGeometry();
  update();
}

void ElidedLabel::setWeight(QFont::Weight weight) {
  m_weight = weight;
  updateGeometry();
  update();
}

void ElidedLabel::setLineHeight(double factor) {
  m_lineHeight = factor;
  updateGeometry();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  update();
}

void ElidedLabel::setColorRole(ColorRole color) {
  m_color = std::move(color);
  update();
}

QColor ElidedLabel::color() const { return m_color(V4ThemeColors::of(this)); }

QFont ElidedLabel::textFont() const { return kitFont(m_px, m_weight); }

QString ElidedLabel::shownText() const { return QFontMetrics(textFont()).elidedText(m_text, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(textFont());
  // Where kitTextPx(14) is 14, a factor of 1.35 gives 18.9, rounded up to 19; a factor of 0 takes
  // the font's height.
  const int height = m_lineHeight > 0 ? static_cast<int>(std::ceil(kitTextPx(m_px) * m_lineHeight)) : metrics.height();
  return {metrics.horizontalAdvance(m_text), height};
}

// Width 0 lets a layout shrink the label below its full text, which is when shownText() elides.
QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(textFont());
  painter.setPen(color());
  painter.drawText(rect(), m_alignment | Qt::TextSingleLine, shownText());
}

}  // namespace tovan
