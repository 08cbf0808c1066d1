#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <functional>

#include "features/home/domain/group_avatar_items.h"
#include "shared/utils/models/conversation.h"

class QPainter;

namespace tovan {

// Paints a conversation row's avatar without a widget: the row's own picture or placeholder, or for a group with
// two or more member items the composite grid of their pictures. Built-in pictures are decoded once and kept;
// web pictures come from the image cache's memory at once, else they are fetched and decoded off the UI thread
// and imageReady() asks for a repaint. A finished avatar (picture scaled into its shape, or placeholder) is kept
// as a pixmap of its size, so that a repaint, scrolling above all, only copies it.
class ConversationAvatarPainter : public QObject {
  Q_OBJECT
 public:
  // The memory the finished avatars may take.
  static constexpr int kRenderedCacheBytes = 8 * 1024 * 1024;

  using QObject::QObject;

  // members: the group's member items (empty for every other row).
  void paint(QPainter& painter, const QRectF& box, const Conversation& row, const QList<GroupAvatarItem>& members);

 Q_SIGNALS:
  void imageReady();

 private:
  enum class Picture { ready, loading, failed };
  // The picture of an address with its fallback, or why there is none yet.
  Picture pictureFor(const QString& imageUrl, const QString& fallbackUrl, QImage* image);
  void request(const QUrl& url);
  void startQueued();
  void paintComposite(QPainter& painter, const QRectF& box, const QList<GroupAvatarItem>& members);
  // Draws the avatar that `key` names from the cache, rendering it with `draw` (at the origin) when missing.
  void paintRendered(QPainter& painter, const QRectF& box, const QString& key,
                     const std::function<void(QPainter&, const QRectF&)>& draw);

  QSet<QString> m_pending;
  QList<QUrl> m_queued;
  QSet<QString> m_failed;
  QCache<QString, QPixmap> m_rendered{kRenderedCacheBytes};
};

}  // namespace tovan
