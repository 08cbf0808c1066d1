#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

namespace tovan {

// Black full-window background with the splash image stretched to cover it, centred. The image is decoded, then
// drawn at the widget's size in device pixels, on worker threads: the window appears at once, black, and the
// image follows; a paint only copies it.
//
// A start that restores a stored login on a quick machine replaces the splash within about a tenth of a second,
// and the image then showed for a frame or none while its decoding (megabytes of new memory) slowed the start's
// own work. It is decoded only for a splash still there after kImageDelayMs.
class StartupSplashScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kImageDelayMs = 100;

  explicit StartupSplashScreen(QWidget* parent = nullptr);
  ~StartupSplashScreen() override;

  bool hasImage() const { return !m_image.isNull(); }
  // The picture painted: the whole widget, in device pixels, once it is there.
  const QImage& image() const { return m_image; }

  // The splash image covering a box of `size` device pixels over the black background, centred.
  static QImage composed(const QImage& source, const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void decode();
  void compose(QImage source);

  QImage m_image;
  QFutureWatcher<QImage> m_decoding;
  QFutureWatcher<QImage> m_composing;
};

}  // namespace tovan
