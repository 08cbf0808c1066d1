#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace tovan {

// A 1 px line indented on the leading side, in the given colour or the hairline role; an opacity multiplies
// the colour's alpha.
class V4Divider : public QWidget {
  Q_OBJECT
 public:
  explicit V4Divider(double indent = 0, QWidget* parent = nullptr);

  void setIndent(double indent);
  void setColor(std::optional<QColor> color);
  void setOpacity(std::optional<double> opacity);
  QColor effectiveColor() const;

  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_indent;
  std::optional<QColor> m_color;
  std::optional<double> m_opacity;
};

}  // namespace tovan
