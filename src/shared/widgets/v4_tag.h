#pragma once

#include <QColor>
#include <QWidget>

namespace tovan {

// A pill sized to its label (11 px) in the given colour, on that colour at opacity 0.09 with a border at 0.24.
class V4Tag : public QWidget {
  Q_OBJECT
 public:
  V4Tag(const QString& label, const QColor& color, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setColor(const QColor& color);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_label;
  QColor m_color;
};

}  // namespace tovan
