/*
 * Draws a title on the left and an optional note on the right, both resting on the bottom edge.
 * The size hint asks for both texts in full, while painting gives the note its share first and
 * elides the title into the rest. Both setters therefore request a new layout as well as a
 * repaint.
 */
#include "shared/widgets/v4_section_heading.h"

#include <QPainter>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {
int titleHeight() { return static_cast<int>(std::ceil(kitTextPx(18) * 1.12)); }
}  // namespace

V4SectionHeading::V4SectionHeading(const QString& title, std::optional<QString> note, QWidget* parent)
    : QWidget(parent), m_title(title), m_note(std::move(note)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  followAppearance(this);
}

void V4SectionHeading::setTitle(const QString& title) {
  m_title = title;
  updateGeometry();
  update();
}

void V4SectionHeading::setNote(std::optional<QString> note) {
  m_note = std::move(note);
  updateGeometry();
  update();
}

QSize V4SectionHeading::sizeHint() const {
  int width = QFontMetrics(kitFont(18)).horizontalAdvance(m_title);
  // An empty note that is set still adds the 8 px gap; only nullopt leaves it out.
  if (m_note) width += 8 + QFontMetrics(kitFont(12)).horizontalAdvance(*m_note);
  return {width, std::max(titleHeight(), QFontMetrics(kitFont(12)).height())};
}

// The width may shrink to nothing because both texts are elided; the height may not.
QSize V4SectionHeading::minimumSizeHint() const { return {0, sizeHint().height()}; }

void V4SectionHeading::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  int titleRight = width();
  if (m_note) {
    const QFont noteFont = kitFont(12);
    const QFontMetrics metrics(noteFont);
    // The note keeps its natural width up to half the row.
    // (Two pixels of slack: eliding measures the text a little wider than its advance for some glyphs.)
    const int noteWidth = std::min(metrics.horizontalAdvance(*m_note) + 2, width() / 2);
    painter.setFont(noteFont);
    painter.setPen(colors.tertiaryText);
    const QRect noteRect(width() - noteWidth, height() - metrics.height(), noteWidth, metrics.height());
    painter.drawText(noteRect, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                     metrics.elidedText(*m_note, Qt::ElideRight, noteWidth));
    titleRight = noteRect.left() - 8;
  }
  const QFont titleFont = kitFont(18);
  painter.setFont(titleFont);
  painter.setPen(colors.primaryText);
  // In a very narrow row titleRight can fall below zero, for example 5 - 8 = -3 at width 10, so
  // the width is clamped.
  const QRect titleRect(0, height() - titleHeight(), std::max(0, titleRight), titleHeight());
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, titleRect.width()));
}

}  // namespace tovan
