/*
 * Breaks plain text into lines and measures or draws them at a fixed line height. lines() does the
 * wrapping and the cut for both measure and paint, so the two agree on the line count for the same
 * width. Nothing is cached: each call lays the text out again.
 */
#include "shared/widgets/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace tovan {

WrappedText::WrappedText(QString text, QFont font, double lineHeightFactor, int maxLines)
    : m_text(std::move(text)), m_font(std::move(font)), m_factor(lineHeightFactor), m_maxLines(maxLines) {}

double WrappedText::lineHeight() const {
  const double px = m_font.pixelSize() > 0 ? m_font.pixelSize() : m_font.pointSizeF();
  // A 14 px font with a factor of 1.5 gives 21; the floor of 1 keeps the lines advancing even with
  // a zero factor.
  return std::max(px * m_factor, 1.0);
}

QStringList WrappedText::lines(double width) const {
  QStringList out;
  const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
  const QFontMetricsF metrics(m_font);
  for (const QString& paragraph : paragraphs) {
    QTextLayout layout(paragraph, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1.0, width));
      out.append(paragraph.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (paragraph.isEmpty()) out.append(QString());
  }
  if (m_maxLines > 0 && out.size() > m_maxLines) {
    QString last = out[m_maxLines - 1];
    // Joins the overflow onto the last kept line, so eliding fills its width. The ellipsis is
    // appended before eliding and therefore shows even when the joined text fits.
    for (qsizetype i = m_maxLines; i < out.size(); ++i) last += out[i];
    out.resize(m_maxLines);
    out.last() = metrics.elidedText(last.trimmed() + QChar(0x2026), Qt::ElideRight, width);
  }
  return out;
}

QSizeF WrappedText::measure(double width) const {
  const QStringList all = lines(width);
  const QFontMetricsF metrics(m_font);
  double widest = 0;
  for (const QString& line : all) widest = std::max(widest, metrics.horizontalAdvance(line.trimmed()));
  // Rounding up keeps the box from being narrower than the text, while the cap holds it to the
  // requested width.
  return {std::min(std::ceil(widest), width), std::ceil(all.size() * lineHeight())};
}

void WrappedText::paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment) const {
  painter.save();
  painter.setFont(m_font);
  const double height = lineHeight();
  double y = box.top();
  for (const QString& line : lines(box.width())) {
    painter.drawText(QRectF(box.left(), y, box.width(), height),
                     (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line.trimmed());
    y += height;
  }
  painter.restore();
}

}  // namespace tovan
