#pragma once

#include <qcoro/qcorotask.h>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "core/async/await_guard.h"

class QNetworkAccessManager;
class QNetworkDiskCache;

namespace tovan {

// One download in flight, shared by every caller that asked for the same address meanwhile.
class NetworkImageRequest : public QObject {
  Q_OBJECT
 public:
  QImage image;
  bool done = false;

 Q_SIGNALS:
  void finished();
};

// The pictures of remote avatars: fetched over http(s) only, kept on disk (HTTP cache) and decoded in memory,
// decoded on a worker thread. The program can clear both caches.
class NetworkImageCache : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxDecodedSide = 1024;

  // The process-wide cache in the application's cache folder.
  static NetworkImageCache& instance();
  // Replaces the process-wide cache (tests); the previous one is deleted. nullptr resets.
  static void setInstance(NetworkImageCache* cache);

  explicit NetworkImageCache(const QString& diskCacheDir, QObject* parent = nullptr);
  ~NetworkImageCache() override;

  // The decoded picture when it is in memory, else a null image.
  QImage cached(const QUrl& url) const;
  // The decoded picture, or a null image when it cannot be had (other schemes, transport errors, HTTP errors,
  // undecodable data). Never throws.
  QCoro::Task<QImage> load(QUrl url);
  // Empties the memory and disk caches; downloads still running are not kept.
  void clear();

  QNetworkAccessManager* network() const { return m_network; }

 private:
  static QString keyOf(const QUrl& url);

  QNetworkAccessManager* m_network;
  QNetworkDiskCache* m_disk;
  QCache<QString, QImage> m_memory;
  QHash<QString, std::shared_ptr<NetworkImageRequest>> m_pending;
  Generation m_generation;
};

}  // namespace tovan
