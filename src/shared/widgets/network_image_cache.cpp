/*
 * Loads web pictures through a memory cache of decoded images, a table of running requests and a
 * network manager with a disk cache. The first load() of an address downloads, decodes on a worker
 * thread and stores the picture; calls arriving meanwhile wait for that same request. Failures
 * come back as a null image and are not kept in memory.
 */
#include "shared/widgets/network_image_cache.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "shared/utils/image_decode_bound.h"

namespace tovan {
namespace {

NetworkImageCache* g_instance = nullptr;

constexpr qint64 kDiskCacheBytes = 64LL * 1024 * 1024;
// Counted in decoded bytes, 4 per pixel: a 1024 x 1024 picture costs 4 MiB, so twelve fit.
constexpr int kMemoryCacheBytes = 48 * 1024 * 1024;

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Runs on a worker thread.
QImage decodeImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The reader scales while decoding, so the full-size picture need not be returned first. A
  // format that does not report its size skips this step.
  if (size.isValid() && std::max(size.width(), size.height()) > NetworkImageCache::kMaxDecodedSide) {
    reader.setScaledSize(
        size.scaled(NetworkImageCache::kMaxDecodedSide, NetworkImageCache::kMaxDecodedSide, Qt::KeepAspectRatio));
  }
  QImage image;
  if (!image_decode_bound::read(reader, &image)) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

NetworkImageCache& NetworkImageCache::instance() {
  if (!g_instance) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    g_instance = new NetworkImageCache(QDir(base).filePath(QStringLiteral("network_images")));
  }
  return *g_instance;
}

void NetworkImageCache::setInstance(NetworkImageCache* cache) {
  if (g_instance == cache) return;
  // The cache set here is owned by this pointer. The old one's destructor clears g_instance, so
  // the new value must be assigned after the delete; with nullptr, the next instance() creates a
  // default cache.
  delete g_instance;
  g_instance = cache;
}

NetworkImageCache::NetworkImageCache(const QString& diskCacheDir, QObject* parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager(this)),
      m_disk(new QNetworkDiskCache(this)),
      m_memory(kMemoryCacheBytes) {
  m_disk->setCacheDirectory(diskCacheDir);
  m_disk->setMaximumCacheSize(kDiskCacheBytes);
  m_network->setCache(m_disk);
}

NetworkImageCache::~NetworkImageCache() {
  if (g_instance == this) g_instance = nullptr;
}

QString NetworkImageCache::keyOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

QImage NetworkImageCache::cached(const QUrl& url) const {
  const QImage* image = m_memory.object(keyOf(url));
  return image ? *image : QImage();
}

// The address is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<QImage> NetworkImageCache::load(QUrl url) {
  if (!isWebAddress(url)) co_return QImage();
  const QString key = keyOf(url);
  if (const QImage* image = m_memory.object(key)) co_return *image;

  if (auto pending = m_pending.value(key)) {
    if (!pending->done) co_await qCoro(pending.get(), &NetworkImageRequest::finished);
    co_return pending->image;
  }

  auto request = std::make_shared<NetworkImageRequest>();
  // Entered before the first suspension, so a second call for the address finds it.
  m_pending.insert(key, request);
  // A clear() while the download runs keeps its picture out of the memory cache.
  AwaitGuard guard(this);
  guard.watch(m_generation);

  QNetworkRequest networkRequest(url);
  networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // The reply belongs to the manager and may be destroyed with the cache during the wait, hence
  // the QPointer and the check below.
  QPointer<QNetworkReply> reply = m_network->get(networkRequest);
  co_await reply.get();

  QByteArray bytes;
  if (reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A missing HTTP status reads as 0 and is accepted if there was no error.
    if (reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300))) {
      bytes = reply->readAll();
    }
    reply->deleteLater();
  }
  QImage image;
  if (!bytes.isEmpty()) image = co_await QtConcurrent::run(decodeImage, bytes);

  if (guard.isAlive()) {
    if (guard && !image.isNull()) {
      // QCache drops an object costing more than its limit at once; capping the cost lets a huge
      // picture stay, at the expense of the others.
      const auto cost = static_cast<int>(std::min<qsizetype>(image.sizeInBytes(), kMemoryCacheBytes));
      guard->m_memory.insert(key, new QImage(image), cost);
    }
    // After a clear(), a newer request may hold this key and must stay.
    if (guard->m_pending.value(key) == request) guard->m_pending.remove(key);
  }
  // The result is stored before the signal, because waiters read it as soon as they resume. This
  // also happens on failure or after the cache is gone, so nobody waits forever.
  request->image = image;
  request->done = true;
  Q_EMIT request->finished();
  co_return image;
}

void NetworkImageCache::clear() {
  m_generation.advance();
  m_memory.clear();
  // Running downloads are not aborted: their callers still get the picture, while a new load()
  // starts its own request.
  m_pending.clear();
  m_disk->clear();
}

}  // namespace tovan
