#include "app/startup_splash_screen.h"

#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include "core/theme/fixed_colors.h"

namespace tovan {

StartupSplashScreen::StartupSplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startupSplashImage"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&m_decoding, &QFutureWatcher<QImage>::finished, this, [this] {
    m_image = m_decoding.result();
    update();
  });
  // The decoding holds nothing of the widget: a splash gone before it ends just drops the image.
  // Read as the PNG it is: probing its content would load every image format plugin (and their libraries)
  // into a client that has shown no other image yet.
  m_decoding.setFuture(QtConcurrent::run([] {
    QImageReader reader(QStringLiteral(":/assets/images/splash.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
  }));
}

void StartupSplashScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kMediaBackground));
  if (m_image.isNull() || width() <= 0 || height() <= 0) return;
  // Cover: scale so the image fills the widget, crop what overflows, centred.
  const QSizeF target = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
  const QRectF drawn((width() - target.width()) / 2.0, (height() - target.height()) / 2.0, target.width(),
                     target.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(drawn, m_image);
}

}  // namespace tovan
