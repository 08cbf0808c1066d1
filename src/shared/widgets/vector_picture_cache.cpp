/*
 * Turns SVG assets into renderers in two stages: raw bytes read through QFile, then a parsed
 * QSvgRenderer. Both caches are keyed by the normalised resource path, so a picture asked for with
 * or without ":/" shares one entry. Pre-loading goes through decode, which fills the byte cache
 * alone; renderer() also keeps the decoded object.
 */
#include "shared/widgets/vector_picture_cache.h"

#include <QFile>
#include <QSvgRenderer>
#include <vector>

#include "core/async/event_loop.h"

namespace tovan {

VectorPictureCache& VectorPictureCache::instance() {
  static VectorPictureCache cache;
  return cache;
}

QString VectorPictureCache::resourcePath(const QString& assetPath) {
  return assetPath.startsWith(QLatin1String(":/")) ? assetPath : QStringLiteral(":/") + assetPath;
}

QByteArray VectorPictureCache::bytes(const QString& assetPath) {
  const QString path = resourcePath(assetPath);
  if (const auto it = m_bytes.constFind(path); it != m_bytes.constEnd()) return *it;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  // Empty data is not kept, so a missing or empty picture is looked up again on the next call.
  if (!data.isEmpty()) m_bytes.insert(path, data);
  return data;
}

std::unique_ptr<QSvgRenderer> VectorPictureCache::decode(const QString& assetPath) {
  const QByteArray data = bytes(assetPath);
  auto renderer = std::make_unique<QSvgRenderer>(data);
  if (data.isEmpty() || !renderer->isValid()) throw VectorPictureLoadException(assetPath);
  return renderer;
}

std::shared_ptr<QSvgRenderer> VectorPictureCache::renderer(const QString& assetPath) {
  const QString path = resourcePath(assetPath);
  if (const auto it = m_renderers.constFind(path); it != m_renderers.constEnd()) return *it;
  try {
    std::shared_ptr<QSvgRenderer> renderer = decode(assetPath);
    // Reached on success only, so a failed picture is decoded anew next time. Callers share
    // ownership and may hold the renderer past clear().
    m_renderers.insert(path, renderer);
    return renderer;
  } catch (const VectorPictureLoadException&) {
    return nullptr;
  }
}

void VectorPictureCache::clear() {
  m_bytes.clear();
  m_renderers.clear();
}

QStringList bottomNavIconAssetPaths() {
  return {QStringLiteral("assets/images/bottom_nav/conversation.svg"),
          QStringLiteral("assets/images/bottom_nav/contacts.svg"), QStringLiteral("assets/images/bottom_nav/space.svg"),
          QStringLiteral("assets/images/bottom_nav/profile.svg")};
}

QCoro::Task<void> precacheVectorPictures(QStringList assetPaths) {
  // Released when this step ends, whether it completed or failed.
  std::vector<std::unique_ptr<QSvgRenderer>> decoded;
  for (const QString& path : assetPaths) {
    decoded.push_back(VectorPictureCache::instance().decode(path));
    // Gives the event loop a turn after each picture, so decoding several does not block it in one
    // stretch.
    co_await nextEventLoopTurn();
  }
}

QCoro::Task<void> precacheBottomNavIconPictures() { return precacheVectorPictures(bottomNavIconAssetPaths()); }

}  // namespace tovan
