/*
 * Wraps one text into a centred, rounded chip and paints it. The layout step runs the line
 * breaking twice and stores the chip's rect and the row's size. Painting reads the stored rect and
 * lines without measuring, so a layout call has to come first.
 */
#include "features/chat/presentation/timeline/group_member_system_chip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

#include "shared/widgets/kit_style.h"

namespace tovan {

namespace {

// Lays the lines out at lineWidth, one line height apart; returns the widest line's natural width.
double layChipLines(QTextLayout& layout, double lineWidth, double lineHeight) {
  double widest = 0;
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(lineWidth);
    // Centres the line in its slot: a 15 px line in a 17 px slot starts 1 px down, and the next
    // slot starts 17 px on whatever the line measured.
    line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
    y += lineHeight;
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  return widest;
}

}  // namespace

GroupMemberSystemChip::GroupMemberSystemChip(QString text) : m_text(std::move(text)) {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_layout.setTextOption(option);
  m_layout.setText(m_text);
}

QSize GroupMemberSystemChip::layout(int width) {
  width = std::max(0, width);
  const double scale = kitTextPx(1.0);
  // The font family is not part of this test; MessageBubbleLayout drops the whole chip when the
  // family changes.
  if (width == m_width && scale == m_scale) return m_size;
  m_width = width;
  m_scale = scale;
  m_layout.setFont(kitFont(kFontPx));
  const double lineHeight = std::ceil(kitTextPx(kFontPx) * kLineHeight);
  // A 400 px row gives min(400, 280) - 24 = 256 px for the text; a row under 24 px gives 0, not a
  // negative width.
  const double maxInner = std::max(0, std::min(width, kMaxWidth) - 2 * kPaddingH);
  // Measure at the widest, then lay out again at the widest line so that every line centres in the chip.
  const double inner = std::min(maxInner, std::ceil(layChipLines(m_layout, maxInner, lineHeight)));
  layChipLines(m_layout, inner, lineHeight);
  const int lines = std::max(1, m_layout.lineCount());
  const int chipWidth = int(inner) + 2 * kPaddingH;
  const int chipHeight = int(lineHeight) * lines + 2 * kPaddingV;
  m_chip = QRect((width - chipWidth) / 2, kMargin, chipWidth, chipHeight);
  m_size = QSize(width, chipHeight + 2 * kMargin);
  return m_size;
}

void GroupMemberSystemChip::paint(QPainter& painter, const QPoint& origin, const V4ThemeColors& colors) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset keeps the 1 px outline inside the chip's rect.
  const QRectF chip = QRectF(m_chip.translated(origin)).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colors.hairline, 1));
  painter.setBrush(colors.alternatePanel);
  painter.drawRoundedRect(chip, kRadius, kRadius);
  painter.setPen(colors.secondaryText);
  m_layout.draw(&painter, QPointF(m_chip.translated(origin).topLeft()) + QPointF(kPaddingH, kPaddingV));
  painter.restore();
}

}  // namespace tovan
