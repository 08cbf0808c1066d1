#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "core/errors/error.h"

class QSvgRenderer;

namespace tovan {

// A vector picture that could not be loaded or decoded.
class VectorPictureLoadException : public Error {
 public:
  explicit VectorPictureLoadException(const QString& assetPath)
      : Error("vector picture not loadable: " + assetPath.toStdString()), m_assetPath(assetPath) {}
  const QString& assetPath() const { return m_assetPath; }

 private:
  QString m_assetPath;
};

// The loader of the client's SVG assets. Keeps the loaded bytes of every picture it read, and a few decoded
// renderers for drawing. Asset paths are given as in the asset table ("assets/images/…"); a path starting with
// ":/" is taken as a resource path as it is.
class VectorPictureCache {
 public:
  static VectorPictureCache& instance();

  // The bytes of the picture (cached); empty when it does not exist.
  QByteArray bytes(const QString& assetPath);
  // A renderer for drawing, or null when the picture cannot be loaded or decoded.
  std::shared_ptr<QSvgRenderer> renderer(const QString& assetPath);
  // Decodes the picture into a renderer the caller owns; throws VectorPictureLoadException.
  std::unique_ptr<QSvgRenderer> decode(const QString& assetPath);

  bool holdsBytes(const QString& assetPath) const { return m_bytes.contains(resourcePath(assetPath)); }
  void clear();

  static QString resourcePath(const QString& assetPath);

 private:
  QHash<QString, QByteArray> m_bytes;
  QHash<QString, std::shared_ptr<QSvgRenderer>> m_renderers;
};

// The four bottom navigation icons, in pre-loading order.
QStringList bottomNavIconAssetPaths();

// Loads and decodes the pictures one after the other (the cache keeps their bytes), then releases every
// decoded picture. A failure releases what was decoded so far and is passed on (VectorPictureLoadException).
QCoro::Task<void> precacheVectorPictures(QStringList assetPaths);
QCoro::Task<void> precacheBottomNavIconPictures();

}  // namespace tovan
