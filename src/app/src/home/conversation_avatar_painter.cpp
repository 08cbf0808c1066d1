#include "app/src/home/conversation_avatar_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "shared/utils/group_composite_layout.h"
#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/norvi_avatar.h"

namespace tovan {
namespace {

QColor translucent(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

QCoro::Task<void> fetchInto(QPointer<QObject> owner, QUrl url, std::function<void(const QImage&)> done) {
  const QImage image = co_await NetworkImageCache::instance().load(url);
  if (owner) done(image);
}

}  // namespace

ConversationAvatarPainter::Picture ConversationAvatarPainter::pictureFor(const QString& imageUrl,
                                                                         const QString& fallbackUrl, QImage* image) {
  const NorviAvatar::Resolution resolution =
      NorviAvatar::resolve(imageUrl, fallbackUrl.isEmpty() ? std::nullopt : std::optional(fallbackUrl));
  if (!resolution.source) return resolution.failed ? Picture::failed : Picture::loading;
  const AvatarImageSource& source = *resolution.source;
  if (source.kind == AvatarImageSource::Kind::asset) {
    *image = AvatarImageLoad::assetImage(source.assetPath);
    return image->isNull() ? Picture::failed : Picture::ready;
  }
  const QString key = source.url.toString();
  if (m_failed.contains(key)) return Picture::failed;
  *image = NetworkImageCache::instance().cached(source.url);
  if (!image->isNull()) return Picture::ready;
  request(source.url);
  return Picture::loading;
}

void ConversationAvatarPainter::request(const QUrl& url) {
  const QString key = url.toString();
  if (m_pending.contains(key)) return;
  m_pending.insert(key);
  runDetached(fetchInto(this, url,
                        [this, key](const QImage& image) {
                          m_pending.remove(key);
                          if (image.isNull()) m_failed.insert(key);
                          Q_EMIT imageReady();
                        }),
              QStringLiteral("Loading a conversation avatar failed"));
}

void ConversationAvatarPainter::paint(QPainter& painter, const QRectF& box, const Conversation& row,
                                      const QList<GroupAvatarItem>& members) {
  if (row.kind == ConversationKind::group && members.size() > 1) {
    paintComposite(painter, box, members);
    return;
  }
  QPainterPath clip;
  if (row.kind == ConversationKind::agentPrivate) {
    clip.addEllipse(box);
  } else {
    clip.addRoundedRect(box, 12, 12);
  }
  // A group with one member shows that member; every other row its own picture.
  const bool single = members.size() == 1;
  const QString url = single ? members.first().imageUrl : row.avatarUrl.value_or(QString());
  const QString fallback = single ? members.first().fallbackUrl : QString();
  const int placeholder = single ? members.first().placeholderIndex : row.avatarIndex;
  QImage image;
  const Picture picture = url.trimmed().isEmpty() && fallback.trimmed().isEmpty()
                              ? Picture::loading
                              : pictureFor(url, fallback, &image);
  painter.save();
  painter.setClipPath(clip);
  if (picture == Picture::ready) {
    avatar_painting::paintCover(painter, box, image);
  } else {
    avatar_painting::paintPlaceholder(painter, box, placeholder);
  }
  painter.restore();
}

void ConversationAvatarPainter::paintComposite(QPainter& painter, const QRectF& box,
                                               const QList<GroupAvatarItem>& members) {
  const int count = static_cast<int>(std::min<qsizetype>(members.size(), GroupCompositeLayout::kMaxMembers));
  const double size = box.width();
  const double radius = 0.22 * size;
  QPainterPath shape;
  shape.addRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), radius, radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape, QColor::fromRgba(fixed_colors::kGroupAvatarTile));
  painter.setPen(QPen(translucent(Qt::white, 0.94), 1.4));
  painter.drawPath(shape);
  const QList<QRectF> cells = GroupCompositeLayout::cells(count, size);
  for (int i = 0; i < cells.size(); ++i) {
    const GroupAvatarItem& item = members.at(i);
    const QRectF cell = cells.at(i).translated(box.topLeft());
    const double side = cell.width();
    QPainterPath cellShape;
    cellShape.addRoundedRect(cell, item.circle ? side / 2 : 0.18 * side, item.circle ? side / 2 : 0.18 * side);
    QImage image;
    const Picture picture = pictureFor(item.imageUrl, item.fallbackUrl, &image);
    painter.save();
    painter.setClipPath(cellShape);
    if (picture == Picture::ready) {
      avatar_painting::paintCover(painter, cell, image);
    } else if (picture == Picture::failed) {
      avatar_painting::paintLoadFailure(painter, cell);
    } else {
      painter.fillPath(cellShape, Qt::white);
      const double glyphSide = 0.58 * side;
      const QPointF center = cell.center();
      paintIconGlyph(painter, QRectF(center.x() - glyphSide / 2, center.y() - glyphSide / 2, glyphSide, glyphSide),
                     glyphs::person(), translucent(Appearance::instance().theme().colors.onSurface, 0.56));
    }
    painter.restore();
  }
  painter.restore();
}

}  // namespace tovan
