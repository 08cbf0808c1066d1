#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

namespace tovan {

// Black full-window background with the splash image stretched to cover it, centred. The image is decoded on a
// worker thread: the window appears at once, black, and the image follows.
class StartupSplashScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StartupSplashScreen(QWidget* parent = nullptr);

  bool hasImage() const { return !m_image.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_image;
  QFutureWatcher<QImage> m_decoding;
};

}  // namespace tovan
