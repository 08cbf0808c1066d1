/*
 * Turns picture sources into images of the painted pixel size and keeps them within a memory
 * budget. A lookup builds a key from source, origin, size and radius and answers from the stored
 * images or the set of failures; otherwise it starts a load unless that key is already loading.
 * The load fetches or reads the source, scales it on the decoding pool, records the image or the
 * failure and asks for changed(), after which views look up again. The containers have no lock, so
 * lookups and clear() belong on the cache's own thread.
 */
#include "features/attachments/presentation/attachment_image_cache.h"

#include <qcoro/qcorofuture.h>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "shared/utils/image_decode_bound.h"
#include "shared/widgets/network_image_cache.h"

namespace tovan {
namespace {

// Owns the process-wide cache: setInstance() deletes the one it replaces, and the destructor
// resets the pointer when that cache is deleted elsewhere.
AttachmentImageCache* gAttachmentImageCache = nullptr;

// Pixels an image of this size may take before it is dropped from memory (the cache counts KiB).
constexpr int kMemoryBudgetKiB = 96 * 1024;

// A file /a.png at 200x100 with radius 12 gives "f|/a.png|200x100|12.0". Radii that agree to one
// decimal share an entry.
QString cacheKey(const QString& source, bool network, QSize size, double radius) {
  return QStringLiteral("%1|%2|%3x%4|%5")
      .arg(network ? QLatin1Char('n') : QLatin1Char('f'))
      .arg(source)
      .arg(size.width())
      .arg(size.height())
      .arg(radius, 0, 'f', 1);
}

QRectF coverSource(QSizeF image, QSizeF target) {
  // The larger ratio makes the image cover the target. For 400x200 into 100x100 it is max(0.25,
  // 0.5) = 0.5, so the part cut out is 200x200, starting at x = 100.
  const double scale = std::max(target.width() / image.width(), target.height() / image.height());
  const QSizeF shown(target.width() / scale, target.height() / scale);
  return QRectF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                shown.height());
}

QImage roundCorners(const QImage& image, double radiusPx) {
  QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; starting transparent keeps the corners outside the clip
  // path see-through.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(image.size())), radiusPx, radiusPx);
  painter.setClipPath(clip);
  painter.drawImage(QPointF(0, 0), image);
  return out;
}

// Runs on a decoding thread: Linux ignores the pool's thread priority for normal threads, so the thread's nice
// value is raised instead (once per thread).
void yieldToInterfaceThread() {
#ifdef Q_OS_LINUX
  // On Linux, PRIO_PROCESS with a thread id affects that thread alone. A failed call is ignored,
  // since decoding works at normal priority too.
  thread_local const bool lowered = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10) == 0;
  Q_UNUSED(lowered);
#endif
}

template <typename Fn, typename... Args>
auto decodeInBackground(Fn fn, Args... args) {
  // The arguments are captured by value because the job can outlive the coroutine that started it;
  // a copied QImage shares its pixels.
  return QtConcurrent::run(&AttachmentImageCache::decodePool(), [fn, args...] {
    yieldToInterfaceThread();
    return fn(args...);
  });
}

}  // namespace

QThreadPool& AttachmentImageCache::decodePool() {
  static QThreadPool* const pool = [] {
    auto* created = new QThreadPool();
    // The outer max keeps one thread on a single core, where 1 - 1 would leave none.
    created->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    created->setThreadPriority(QThread::LowPriority);
    return created;
  }();
  return *pool;
}

AttachmentImageCache& AttachmentImageCache::instance() {
  if (!gAttachmentImageCache) gAttachmentImageCache = new AttachmentImageCache();
  return *gAttachmentImageCache;
}

void AttachmentImageCache::setInstance(AttachmentImageCache* cache) {
  if (gAttachmentImageCache == cache) return;
  // The deleted cache's destructor sets the pointer to nullptr, so the new one is assigned
  // afterwards.
  delete gAttachmentImageCache;
  gAttachmentImageCache = cache;
}

AttachmentImageCache::AttachmentImageCache(QObject* parent) : QObject(parent), m_images(kMemoryBudgetKiB) {
  m_notify.setSingleShot(true);
  m_notify.setInterval(0);
  connect(&m_notify, &QTimer::timeout, this, &AttachmentImageCache::changed);
}

AttachmentImageCache::~AttachmentImageCache() {
  if (gAttachmentImageCache == this) gAttachmentImageCache = nullptr;
}

QImage AttachmentImageCache::fitCropped(const QImage& image, QSize size, double radiusPx) {
  if (image.isNull() || size.isEmpty()) return QImage();
  const QRectF source = coverSource(QSizeF(image.size()), QSizeF(size));
  // The cut has the target's proportions except for rounding to whole pixels, so ignoring the
  // aspect ratio gives exactly the asked size without visible distortion.
  QImage scaled = image.copy(source.toAlignedRect())
                      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return radiusPx > 0 ? roundCorners(scaled, radiusPx) : scaled;
}

QImage AttachmentImageCache::decodeFileCropped(const QString& path, QSize size, double radiusPx) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty() && (full.width() > size.width() || full.height() > size.height())) {
    // Let the decoder shrink: decode at the cover size and cut the middle.
    QSize oriented = full;
    // The reader's sizes are those before the EXIF turn, while the target is meant after it, hence
    // a transpose here and one back below. A photo stored as 4000x3000 and turned by 90 degrees
    // becomes 3000x4000; for a 300x300 target the cover is 300x400 and the decoder gets 400x300.
    // The tested bit is also set for 270 degrees.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) oriented.transpose();
    const double scale = std::max(double(size.width()) / oriented.width(), double(size.height()) / oriented.height());
    // Rounding up, with the target as lower bound, keeps the decoded picture from ending a pixel
    // short of covering it.
    QSize cover(std::max(size.width(), int(std::ceil(oriented.width() * scale))),
                std::max(size.height(), int(std::ceil(oriented.height() * scale))));
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) cover.transpose();
    reader.setScaledSize(cover);
  }
  QImage decoded;
  image_decode_bound::read(reader, &decoded);
  // If nothing was decoded, the null image passes through and load() records a failure.
  return fitCropped(decoded, size, radiusPx);
}

QImage AttachmentImageCache::fitInside(const QImage& image, QSize size) {
  if (image.isNull() || size.isEmpty()) return QImage();
  if (image.width() <= size.width() && image.height() <= size.height()) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage AttachmentImageCache::decodeFileFitted(const QString& path, QSize size) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // The decoder scales only when a side exceeds twice the target; otherwise the picture is decoded
  // whole and fitInside() scales it smoothly. For an 800x800 target, 2000x1000 is decoded at
  // 800x400.
  if (full.isValid() && (full.width() > 2 * size.width() || full.height() > 2 * size.height())) {
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize oriented = turned ? full.transposed() : full;
    oriented.scale(size, Qt::KeepAspectRatio);
    reader.setScaledSize(turned ? oriented.transposed() : oriented);
  }
  QImage decoded;
  image_decode_bound::read(reader, &decoded);
  return fitInside(decoded, size);
}

AttachmentImageCache::State AttachmentImageCache::lookupFitted(const QString& source, bool network, QSize pixelSize,
                                                               QImage* out) {
  // Radius -1 marks a fitted picture, both in the key and for load(). lookup() raises negative
  // radii to 0, so the two kinds cannot share an entry.
  return lookupKey(cacheKey(source, network, pixelSize, -1), source, network, pixelSize, -1, out);
}

AttachmentImageCache::State AttachmentImageCache::lookup(const QString& source, bool network, QSize pixelSize,
                                                         double radiusPx, QImage* out) {
  return lookupKey(cacheKey(source, network, pixelSize, std::max(0.0, radiusPx)), source, network, pixelSize,
                   std::max(0.0, radiusPx), out);
}

AttachmentImageCache::State AttachmentImageCache::lookupKey(const QString& key, const QString& source, bool network,
                                                            QSize pixelSize, double radiusPx, QImage* out) {
  if (const QImage* image = m_images.object(key)) {
    // Copied out because the QCache owns the object and may delete it on a later insert.
    if (out) *out = *image;
    return State::ready;
  }
  if (m_failed.contains(key)) return State::failed;
  // An empty source or size starts no load and is still reported as loading.
  if (!m_loading.contains(key) && !source.trimmed().isEmpty() && !pixelSize.isEmpty()) {
    // Inserted before the load starts, because load() removes the key when done; the other order
    // could leave a finished key marked as loading.
    m_loading.insert(key);
    runDetached(load(key, source, network, pixelSize, radiusPx), QStringLiteral("attachment picture"));
  }
  return State::loading;
}

void AttachmentImageCache::clear() {
  // Loads still running compare this number when they resume and drop their result, so a cleared
  // picture does not come back.
  ++m_generation;
  m_images.clear();
  m_failed.clear();
  m_loading.clear();
  notifyChanged();
}

void AttachmentImageCache::notifyChanged() {
  if (!m_notify.isActive()) m_notify.start();
}

QCoro::Task<void> AttachmentImageCache::load(QString key, QString source, bool network, QSize pixelSize,
                                             double radiusPx) {
  // The cache may be destroyed while the coroutine waits, so after each wait that is followed by
  // member access the guard is tested first.
  AwaitGuard guard(this);
  const int generation = m_generation;
  QImage image;
  if (network) {
    const QUrl url(source);
    const QImage fetched = co_await NetworkImageCache::instance().load(url);
    if (!guard) co_return;
    if (!fetched.isNull() && radiusPx < 0) {
      image = co_await decodeInBackground(&AttachmentImageCache::fitInside, fetched, pixelSize);
    } else if (!fetched.isNull()) {
      image = co_await decodeInBackground(&AttachmentImageCache::fitCropped, fetched, pixelSize, radiusPx);
    }
  } else if (radiusPx < 0) {
    image = co_await decodeInBackground(&AttachmentImageCache::decodeFileFitted, source, pixelSize);
  } else {
    image = co_await decodeInBackground(&AttachmentImageCache::decodeFileCropped, source, pixelSize, radiusPx);
  }
  // After clear() the same key may be loading again, so an outdated load must leave m_loading
  // alone as well.
  if (!guard || guard->m_generation != generation) co_return;
  guard->m_loading.remove(key);
  if (image.isNull()) {
    guard->m_failed.insert(key);
  } else {
    // The cost is in KiB: 300x300 pixels of 4 bytes are 360000 bytes, so 351. QCache deletes an
    // object costing more than its maximum at once, which would make each paint load it anew; the
    // cap at the budget prevents that.
    const qint64 kib = std::max<qint64>(1, image.sizeInBytes() / 1024);
    guard->m_images.insert(key, new QImage(image), int(std::min<qint64>(kib, kMemoryBudgetKiB)));
  }
  guard->notifyChanged();
}

}  // namespace tovan
