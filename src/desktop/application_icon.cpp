/*
 * Draws the icon's vector source into images on a worker thread and turns them into the window
 * icon back on the calling thread. Images can be painted on a worker, while pixmaps belong to the
 * interface thread, hence the two steps.
 */
#include "desktop/application_icon.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtConcurrent>

namespace tovan {

const QList<int>& ApplicationIcon::sizes() {
  static const QList<int> sizes{16, 32, 64, 128};
  return sizes;
}

QList<QImage> ApplicationIcon::render(const QString& source, const QList<int>& sizes) {
  QSvgRenderer renderer(source);
  QList<QImage> pictures;
  // The empty list tells applyWhenRendered to leave the window icon as it is.
  if (!renderer.isValid()) return pictures;
  pictures.reserve(sizes.size());
  for (const int size : sizes) {
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Painting has to end before the image is moved into the list.
    painter.end();
    pictures.append(std::move(picture));
  }
  return pictures;
}

QIcon ApplicationIcon::iconOf(const QList<QImage>& pictures) {
  QIcon icon;
  for (const QImage& picture : pictures) icon.addPixmap(QPixmap::fromImage(picture));
  return icon;
}

void ApplicationIcon::applyWhenRendered(const QString& source) {
  // The watcher deletes itself once finished; until then the application owns it.
  auto* watcher = new QFutureWatcher<QList<QImage>>(qApp);
  QObject::connect(watcher, &QFutureWatcher<QList<QImage>>::finished, watcher, [watcher] {
    const QList<QImage> pictures = watcher->result();
    if (!pictures.isEmpty()) QApplication::setWindowIcon(iconOf(pictures));
    watcher->deleteLater();
  });
  // Set after the connection, so that the finish of a quick drawing is not missed.
  watcher->setFuture(QtConcurrent::run([source] { return render(source, sizes()); }));
}

}  // namespace tovan
