#pragma once

#include <QImage>
#include <QWidget>

namespace tovan {

// Black full-window background with the splash image stretched to cover it, centred.
class StartupSplashScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StartupSplashScreen(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_image;
};

}  // namespace tovan
