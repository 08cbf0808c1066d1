/*
 * Turns an avatar source into an image and a state, announced by changed(). Assets and cached
 * network images finish within setSource(), other URLs later through fetch(). Each accepted source
 * advances the generation, so a fetch for an earlier one drops its result.
 */
#include "shared/widgets/avatar_image_load.h"

#include <QCache>
#include <QImageReader>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "shared/widgets/network_image_cache.h"

namespace tovan {

AvatarImageLoad::AvatarImageLoad(QObject* parent) : QObject(parent) {}

QImage AvatarImageLoad::assetImage(const QString& assetPath) {
  static QCache<QString, QImage> cache(16 * 1024 * 1024);
  if (const QImage* image = cache.object(assetPath)) return *image;
  QImageReader reader(QStringLiteral(":/") + assetPath);
  QImage image;
  // Failures are not cached, so the next call reads again.
  if (!reader.read(&image)) return {};
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The cost is in bytes: a 256 by 256 image takes 262144, so 64 of them fit.
  cache.insert(assetPath, new QImage(image), static_cast<int>(image.sizeInBytes()));
  return image;
}

void AvatarImageLoad::setSource(const std::optional<AvatarImageSource>& source) {
  // Repeating a source does nothing, even after a failure; clearing it first allows a new try.
  if (source == m_source && m_state != State::none) return;
  m_source = source;
  m_generation.advance();
  m_image = QImage();
  if (!source) {
    m_state = State::none;
  } else if (source->kind == AvatarImageSource::Kind::asset) {
    finish(assetImage(source->assetPath));
    return;
  } else if (const QImage cached = NetworkImageCache::instance().cached(source->url); !cached.isNull()) {
    finish(cached);
    return;
  } else {
    // Set before the fetch starts, as a fetch that ends at once would otherwise have its result
    // state overwritten.
    m_state = State::loading;
    runDetached(fetch(source->url), QStringLiteral("Avatar load failed"));
  }
  Q_EMIT changed();
}

QCoro::Task<void> AvatarImageLoad::fetch(QUrl url) {
  AwaitGuard guard(this);
  guard.watch(m_generation);
  const QImage image = co_await NetworkImageCache::instance().load(url);
  // During the wait this object may have been deleted or given another source, so no member is
  // touched before this check.
  if (!guard) co_return;
  guard->finish(image);
}

void AvatarImageLoad::finish(const QImage& image) {
  m_image = image;
  m_state = image.isNull() ? State::failed : State::ready;
  Q_EMIT changed();
}

}  // namespace tovan
