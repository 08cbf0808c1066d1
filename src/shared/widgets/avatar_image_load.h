#pragma once

#include <QImage>
#include <QObject>
#include <optional>

#include "core/async/await_guard.h"
#include "shared/utils/avatar_sources.h"

namespace tovan {

// The picture of one avatar source for a view: built-in assets at once, web pictures from the memory cache
// at once or else fetched in the background. A new source drops the old picture immediately; a late result of
// an earlier source is ignored.
class AvatarImageLoad : public QObject {
  Q_OBJECT
 public:
  enum class State { none, loading, ready, failed };

  explicit AvatarImageLoad(QObject* parent = nullptr);

  void setSource(const std::optional<AvatarImageSource>& source);
  const std::optional<AvatarImageSource>& source() const { return m_source; }
  State state() const { return m_state; }
  const QImage& image() const { return m_image; }

  // A built-in picture, decoded once and kept; a null image when it does not exist.
  static QImage assetImage(const QString& assetPath);

 Q_SIGNALS:
  void changed();

 private:
  // Loads the picture; a later source drops the result.
  QCoro::Task<void> fetch(QUrl url);
  void finish(const QImage& image);

  std::optional<AvatarImageSource> m_source;
  State m_state = State::none;
  QImage m_image;
  Generation m_generation;
};

}  // namespace tovan
