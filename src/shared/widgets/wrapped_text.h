#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tovan {

// Text wrapped at word boundaries with a fixed line height (a multiple of the font's pixel size), cut with an
// ellipsis after maxLines (0: no limit).
class WrappedText {
 public:
  WrappedText(QString text, QFont font, double lineHeightFactor, int maxLines = 0);

  // The size of the text laid out in the width.
  QSizeF measure(double width) const;
  // Draws the lines from the top of the box, each aligned by the horizontal part of alignment.
  void paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment) const;
  double lineHeight() const;

 private:
  QStringList lines(double width) const;

  QString m_text;
  QFont m_font;
  double m_factor;
  int m_maxLines;
};

}  // namespace tovan
