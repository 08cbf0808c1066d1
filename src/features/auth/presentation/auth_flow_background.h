#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace tovan {

// The sign-in screen's backdrop: a base layer and two tilted gradient bands that drift across it, one pass
// every 7 s. The animation runs only while the widget is shown.
class AuthFlowBackground : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 7000;

  explicit AuthFlowBackground(QWidget* parent = nullptr);

  // The animation value in [0, 1).
  double progress() const { return m_t; }
  void setProgress(double t);
  bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation m_animation;
  double m_t = 0;
};

}  // namespace tovan
