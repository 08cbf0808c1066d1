#pragma once

#include <QPointer>
#include <QWidget>

namespace tovan {

// The child on a rounded surface of the panel role (in the light palette at opacity 0.52), cut to the
// same rounded shape.
class V4ContinuousPanel : public QWidget {
  Q_OBJECT
 public:
  explicit V4ContinuousPanel(QWidget* child = nullptr, double borderRadius = 0, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return m_child; }
  void setBorderRadius(double radius);
  double borderRadius() const { return m_radius; }
  QColor surfaceColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void clipChild();

  QPointer<QWidget> m_child;
  double m_radius;
};

}  // namespace tovan
