#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>

namespace tovan {

struct V4ThemeColors;

// One line of text cut with an ellipsis, at a size (× the text scale), weight and line height, in a colour
// role of the visual system (or a fixed colour).
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  using ColorRole = std::function<QColor(const V4ThemeColors&)>;

  ElidedLabel(const QString& text, double px, ColorRole color, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return m_text; }
  void setWeight(QFont::Weight weight);
  // Line height as a multiple of the size (0: the font's own).
  void setLineHeight(double factor);
  void setAlignment(Qt::Alignment alignment);
  void setColorRole(ColorRole color);
  QColor color() const;
  QFont textFont() const;
  // The text as drawn in the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
  double m_px;
  ColorRole m_color;
  QFont::Weight m_weight = QFont::Normal;
  double m_lineHeight = 0;
  Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace tovan
