#pragma once

#include <qcoro/qcorotask.h>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>

class QThreadPool;

namespace tovan {

// Attachment pictures as they are painted: each source (a local file or an http(s) address) is decoded on the
// decoding pool straight to the painted size in device pixels, cropped to fill and with its corners rounded, and
// kept in memory by (source, size, radius). Painting asks; a missing picture is loaded once and changed() tells
// the views to repaint (coalesced to one signal per event loop turn).
class AttachmentImageCache : public QObject {
  Q_OBJECT
 public:
  enum class State { loading, ready, failed };

  static AttachmentImageCache& instance();
  // Replaces the process-wide cache (tests); the previous one is deleted. nullptr resets.
  static void setInstance(AttachmentImageCache* cache);

  explicit AttachmentImageCache(QObject* parent = nullptr);
  ~AttachmentImageCache() override;

  // ready with the picture in out; loading (a load starts unless one runs); failed when the source could not
  // be read or decoded. network: the source is an http(s) address, else a local path.
  State lookup(const QString& source, bool network, QSize pixelSize, double radiusPx, QImage* out);
  // As lookup, but the picture is scaled to fit inside the size (aspect kept, nothing cut), for viewers.
  State lookupFitted(const QString& source, bool network, QSize pixelSize, QImage* out);
  // Forgets pictures and failures (a source that failed may be tried again).
  void clear();
  // Asks for one changed() on the next turn of the event loop.
  void notifyChanged();
  // Loads running now.
  int pendingLoads() const { return int(m_loading.size()); }

  // The picture of an image cropped to fill the size, with rounded corners (exposed for tests).
  static QImage fitCropped(const QImage& image, QSize size, double radiusPx);
  // Decodes a file straight to the cover size of the target (never the full picture when it is larger).
  static QImage decodeFileCropped(const QString& path, QSize size, double radiusPx);
  // Decodes a file scaled to fit inside the size (never enlarged).
  static QImage decodeFileFitted(const QString& path, QSize size);
  static QImage fitInside(const QImage& image, QSize size);
  // The threads that decode and scale pictures: one fewer than the cores, so that the interface thread keeps
  // one while a screenful of pictures decodes, and below the interface thread's priority.
  static QThreadPool& decodePool();

 Q_SIGNALS:
  void changed();

 private:
  State lookupKey(const QString& key, const QString& source, bool network, QSize pixelSize, double radiusPx,
                  QImage* out);
  QCoro::Task<void> load(QString key, QString source, bool network, QSize pixelSize, double radiusPx);

  QCache<QString, QImage> m_images;
  QSet<QString> m_loading;
  QSet<QString> m_failed;
  QTimer m_notify;
  int m_generation = 0;
};

}  // namespace tovan
