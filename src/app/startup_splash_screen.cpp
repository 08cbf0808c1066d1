#include "app/startup_splash_screen.h"

#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "core/theme/fixed_colors.h"

namespace tovan {

StartupSplashScreen::StartupSplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startupSplashImage"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The results are taken out of the futures: a copy left there would be freed with the watcher, on this thread.
  connect(&m_decoding, &QFutureWatcher<QImage>::finished, this, [this] { compose(m_decoding.future().takeResult()); });
  connect(&m_composing, &QFutureWatcher<QImage>::finished, this, [this] {
    m_image = m_composing.future().takeResult();
    update();
  });
  QTimer::singleShot(kImageDelayMs, this, &StartupSplashScreen::decode);
}

void StartupSplashScreen::decode() {
  // The decoding holds nothing of the widget: a splash gone before it ends just drops the image.
  // Read as the PNG it is: probing its content would load every image format plugin (and their libraries)
  // into a client that has shown no other image yet.
  m_decoding.setFuture(QtConcurrent::run([] {
    QImageReader reader(QStringLiteral(":/assets/images/splash.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
  }));
}

StartupSplashScreen::~StartupSplashScreen() {
  // A few megabytes, unmapped on a worker: the splash goes while the home's first frame is prepared.
  if (!m_image.isNull()) (void)QtConcurrent::run([image = std::exchange(m_image, QImage())] {});
}

QImage StartupSplashScreen::composed(const QImage& source, const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor::fromRgba(fixed_colors::kMediaBackground));
  if (source.isNull() || size.isEmpty()) return image;
  // Cover: scale so the image fills the box, crop what overflows, centred.
  const QSizeF target = QSizeF(source.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
  const QRectF drawn((size.width() - target.width()) / 2.0, (size.height() - target.height()) / 2.0, target.width(),
                     target.height());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(drawn, source);
  return image;
}

void StartupSplashScreen::compose(QImage source) {
  if (source.isNull()) return;
  const double ratio = devicePixelRatioF();
  const QSize size = (QSizeF(this->size()) * ratio).toSize();
  if (size.isEmpty()) return;
  // The decoded image goes with the job and is released on the worker.
  m_composing.setFuture(QtConcurrent::run([source = std::move(source), size, ratio]() mutable {
    QImage image = composed(source, size);
    source = QImage();
    image.setDevicePixelRatio(ratio);
    return image;
  }));
}

void StartupSplashScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_image.isNull()) {
    painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kMediaBackground));
    return;
  }
  // Drawn for the size it had; a later size stretches it (the splash is up for a moment).
  if (m_image.deviceIndependentSize() != QSizeF(size())) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  }
  painter.drawImage(rect(), m_image);
}

}  // namespace tovan
