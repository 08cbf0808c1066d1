/*
 * Draws the avatar of a conversation into a box, as one picture or as a grid of group members.
 * Each paint asks pictureFor() whether an image is ready, loading or failed; a missing one is
 * queued by request() and fetched after the frame by startQueued(). When a fetch ends, imageReady
 * tells the owner to paint again, and that paint finds the new state. The drawing itself goes
 * through paintRendered(), which keeps finished pixmaps under a key describing their content.
 */
#include "app/src/home/conversation_avatar_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "shared/utils/avatar_sources.h"
#include "shared/utils/group_composite_layout.h"
#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/group_composite_avatar.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// Scales the colour's existing alpha instead of replacing it: alpha 0.5 with 0.56 gives 0.28.
QColor translucent(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

// The parameters are taken by value because the coroutine outlives the call that started it. done
// captures the painter, so it runs only while owner still exists.
QCoro::Task<void> fetchInto(QPointer<QObject> owner, QUrl url, std::function<void(const QImage&)> done) {
  const QImage image = co_await NetworkImageCache::instance().load(url);
  if (owner) done(image);
}

}  // namespace

// image is filled only for Picture::ready; for the other results callers must draw something else.
// A network picture that is not cached is requested as a side effect, so calling this during a
// paint is what starts loading.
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
  // A URL that failed is reported at once and not requested again; otherwise each repaint would
  // start another fetch.
  if (m_failed.contains(key)) return Picture::failed;
  *image = NetworkImageCache::instance().cached(source.url);
  if (!image->isNull()) return Picture::ready;
  request(source.url);
  return Picture::loading;
}

void ConversationAvatarPainter::request(const QUrl& url) {
  const QString key = url.toString();
  // A URL stays in m_pending from here until its fetch reports back, so the repaints in between,
  // or several rows with the same picture, lead to one request.
  if (m_pending.contains(key)) return;
  m_pending.insert(key);
  // Asked for while a frame is painted: the requests go out once it is shown. Starting one (the network's first
  // above all) took milliseconds of the frame.
  m_queued.append(url);
  // Only the first URL of a batch schedules the start. Three pictures missing in one frame give
  // three entries and a single startQueued() call.
  if (m_queued.size() == 1)
    QMetaObject::invokeMethod(this, &ConversationAvatarPainter::startQueued, Qt::QueuedConnection);
}

void ConversationAvatarPainter::startQueued() {
  // The queue is emptied before anything starts, so a URL requested meanwhile begins a new batch
  // and schedules its own call.
  const QList<QUrl> queued = std::exchange(m_queued, {});
  for (const QUrl& url : queued) {
    const QString key = url.toString();
    runDetached(fetchInto(this, url,
                          [this, key](const QImage& image) {
                            m_pending.remove(key);
                            if (image.isNull()) m_failed.insert(key);
                            // Emitted for a failed load too, since the next paint has to change
                            // from loading to failed.
                            Q_EMIT imageReady();
                          }),
                QStringLiteral("Loading a conversation avatar failed"));
  }
}

// On a cache hit draw is not called, so key must name everything the drawing depends on apart from
// size and pixel ratio, which are added here. A state left out of the key would keep showing the
// old pixmap.
void ConversationAvatarPainter::paintRendered(QPainter& painter, const QRectF& box, const QString& key,
                                              const std::function<void(QPainter&, const QRectF&)>& draw) {
  if (box.isEmpty()) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QString sizedKey = key + QStringLiteral("|%1x%2@%3").arg(box.width()).arg(box.height()).arg(ratio);
  QPixmap rendered;
  if (const QPixmap* cached = m_rendered.object(sizedKey)) {
    rendered = *cached;
  } else {
    // A 44 x 44 box at ratio 2 gives an image of 88 x 88 pixels. Tiny boxes are raised to one
    // pixel, as an empty image cannot be painted on.
    QImage image(QSizeF(box.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, draw works in the box's logical units, starting at 0,0.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter offscreen(&image);
    offscreen.setRenderHint(QPainter::Antialiasing);
    offscreen.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(offscreen, QRectF(QPointF(0, 0), box.size()));
    // The painter must let go of the image before the image is moved into the pixmap.
    offscreen.end();
    rendered = QPixmap::fromImage(std::move(image));
    // The cost is the size in bytes, 88 * 88 * 4 = 30976 for that example. The cache owns the copy
    // it gets and may drop it straight away if it is too large, so rendered is held separately for
    // the draw below.
    m_rendered.insert(sizedKey, new QPixmap(rendered), static_cast<int>(rendered.width() * rendered.height() * 4));
  }
  // The source rectangle is in device pixels while box is in logical units.
  painter.drawPixmap(box, rendered, QRectF(QPointF(0, 0), QSizeF(rendered.size())));
}

void ConversationAvatarPainter::paint(QPainter& painter, const QRectF& box, const Conversation& row,
                                      const QList<GroupAvatarItem>& members) {
  if (row.kind == ConversationKind::group && members.size() > 1) {
    paintComposite(painter, box, members);
    return;
  }
  const bool circle = row.kind == ConversationKind::agentPrivate;
  // A group with one member shows that member; every other row its own picture.
  const bool single = members.size() == 1;
  const QString url = single ? members.first().imageUrl : row.avatarUrl.value_or(QString());
  // A friend without a picture shows the default user picture, as beside her messages and in member grids.
  const QString fallback = single                                  ? members.first().fallbackUrl
                           : row.kind == ConversationKind::friend_ ? avatar_assets::kDefaultUser
                                                                   : QString();
  const int placeholder = single ? members.first().placeholderIndex : row.avatarIndex;
  QImage image;
  // With no URL at all there is nothing to resolve. Loading then simply means not ready, and the
  // placeholder is drawn.
  const Picture picture =
      url.trimmed().isEmpty() && fallback.trimmed().isEmpty() ? Picture::loading : pictureFor(url, fallback, &image);
  const bool ready = picture == Picture::ready;
  // The image's cacheKey changes with its content, so a new picture gets a new pixmap. Loading and
  // failed look alike here and share one placeholder key, which includes the theme's text colour
  // so that a theme change draws it anew.
  const QString key = ready ? QStringLiteral("one|%1|picture %2").arg(circle).arg(image.cacheKey())
                            : QStringLiteral("one|%1|placeholder %2|%3")
                                  .arg(circle)
                                  .arg(placeholder)
                                  .arg(Appearance::instance().theme().colors.onSurface.rgba());
  // The lambda may capture locals by reference because paintRendered() calls it before returning.
  paintRendered(painter, box, key, [&](QPainter& target, const QRectF& area) {
    QPainterPath clip;
    if (circle) {
      clip.addEllipse(area);
    } else {
      clip.addRoundedRect(area, 12, 12);
    }
    target.setClipPath(clip);
    if (ready) {
      avatar_painting::paintCover(target, area, image);
    } else {
      avatar_painting::paintPlaceholder(target, area, placeholder);
    }
  });
}

void ConversationAvatarPainter::paintComposite(QPainter& painter, const QRectF& box,
                                               const QList<GroupAvatarItem>& members) {
  // Members beyond the layout's limit are neither drawn nor loaded.
  const int count = static_cast<int>(std::min<qsizetype>(members.size(), GroupCompositeLayout::kMaxMembers));
  QList<QImage> images(count);
  QList<Picture> pictures(count);
  QString key = QStringLiteral("group|%1").arg(Appearance::instance().theme().colors.onSurface.rgba());
  for (int i = 0; i < count; ++i) {
    // Each member is looked up on every paint, even when the finished grid is cached, because the
    // key is built from these states. One picture arriving changes the key and the grid is drawn
    // again.
    pictures[i] = pictureFor(members.at(i).imageUrl, members.at(i).fallbackUrl, &images[i]);
    key += QStringLiteral("|%1:%2")
               .arg(members.at(i).circle)
               .arg(pictures[i] == Picture::ready ? QString::number(images[i].cacheKey())
                                                  : QString::number(static_cast<int>(pictures[i])));
  }
  paintRendered(painter, box, key, [&](QPainter& target, const QRectF& area) {
    // Only the width is used for the layout, so the box is taken to be square.
    const double size = area.width();
    paintGroupCompositeBox(target, area);
    const QList<QRectF> cells = GroupCompositeLayout::cells(count, size);
    // The lists hold count entries, so this indexing needs cells() to return no more than count.
    for (int i = 0; i < cells.size(); ++i) {
      const GroupAvatarItem& item = members.at(i);
      const QRectF cell = cells.at(i).translated(area.topLeft());
      const double side = cell.width();
      QPainterPath cellShape;
      // For a 40 px cell the corner radius is 20 for a circle and 7.2 otherwise.
      cellShape.addRoundedRect(cell, item.circle ? side / 2 : 0.18 * side, item.circle ? side / 2 : 0.18 * side);
      target.save();
      target.setClipPath(cellShape);
      if (pictures.at(i) == Picture::ready) {
        avatar_painting::paintCover(target, cell, images.at(i));
      } else if (pictures.at(i) == Picture::failed) {
        // Unlike a single avatar, a grid cell shows a failed load differently from one still
        // loading.
        avatar_painting::paintLoadFailure(target, cell);
      } else {
        target.fillPath(cellShape, V4ThemeColors::of().avatarRing);
        const double glyphSide = 0.58 * side;
        const QPointF center = cell.center();
        paintIconGlyph(target, QRectF(center.x() - glyphSide / 2, center.y() - glyphSide / 2, glyphSide, glyphSide),
                       glyphs::person(), translucent(Appearance::instance().theme().colors.onSurface, 0.56));
      }
      target.restore();
    }
  });
}

}  // namespace tovan
