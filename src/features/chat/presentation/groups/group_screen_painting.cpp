/*
 * Draws the avatars, stroked icons and notice box of the group screens through plain functions
 * that keep no widget state. An avatar goes from address resolution to an image lookup, then to
 * cover or placeholder painting. A cache miss starts a detached load whose end asks the view to
 * repaint, and that repaint looks in the cache again. The set of requested addresses is the only
 * state held between calls. Each public function saves and restores the painter, so the caller's
 * pen, brush and clip survive.
 */
#include "features/chat/presentation/groups/group_screen_painting.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan::group_painting {
namespace {

// Entries are never removed, so the set lasts for the whole run. Without it, each repaint during a
// running load would start another fetch.
QSet<QString>& requested() {
  static QSet<QString> urls;
  return urls;
}

// Both arguments are taken by value because the coroutine outlives the call that started it. The
// QPointer turns null if the view is destroyed during the load. The loaded image is not passed on:
// the next paint reads it from the cache.
QCoro::Task<void> fetchThenRepaint(QUrl url, QPointer<QWidget> view) {
  co_await NetworkImageCache::instance().load(url);
  if (view) view->update();
}

// Never waits, as it runs inside painting. A null image means "nothing to show yet", and
// paintAvatar then draws the placeholder.
QImage imageFor(const std::optional<AvatarImageSource>& source, QWidget* view) {
  if (!source) return {};
  if (source->kind == AvatarImageSource::Kind::asset) return AvatarImageLoad::assetImage(source->assetPath);
  const QImage cached = NetworkImageCache::instance().cached(source->url);
  // Without a view there is nothing to repaint, so no fetch starts and the address stays unmarked
  // for a later call that has one.
  if (cached.isNull() && view && !requested().contains(source->url.toString())) {
    requested().insert(source->url.toString());
    runDetached(fetchThenRepaint(source->url, QPointer<QWidget>(view)), QStringLiteral("group avatar"));
  }
  return cached;
}

}  // namespace

void paintAvatar(QPainter& painter, const QRectF& box, const QString& imageUrl,
                 const std::optional<QString>& fallbackUrl, int placeholderIndex, bool circle, QWidget* view) {
  QPainterPath clip;
  if (circle) {
    clip.addEllipse(box);
  } else {
    // The corner radius follows the width: a 50 px box gets 12 px corners.
    clip.addRoundedRect(box, box.width() * 0.24, box.width() * 0.24);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(clip);
  const QImage image = imageFor(NorviAvatar::resolve(imageUrl, fallbackUrl).source, view);
  if (!image.isNull()) {
    avatar_painting::paintCover(painter, box, image);
  } else {
    avatar_painting::paintPlaceholder(painter, box, placeholderIndex);
  }
  painter.restore();
}

void paintLineIcon(QPainter& painter, const QRectF& box, LineIcon icon, const QColor& color, double strokeWidth) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A fifth is cut from each side, so a 20 px box at the origin leaves a 12 px square from 4 to
  // 16.
  const QRectF r = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
  const QPointF c = box.center();
  switch (icon) {
    case LineIcon::plus:
      painter.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
      painter.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
      break;
    case LineIcon::minus: painter.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y())); break;
    case LineIcon::check: {
      QPainterPath path;
      path.moveTo(r.left(), c.y());
      path.lineTo(r.left() + r.width() * 0.38, r.bottom() - r.height() * 0.12);
      path.lineTo(r.right(), r.top() + r.height() * 0.12);
      painter.drawPath(path);
      break;
    }
    case LineIcon::chevronDown: {
      QPainterPath path;
      path.moveTo(r.left(), r.top() + r.height() * 0.3);
      path.lineTo(c.x(), r.bottom() - r.height() * 0.2);
      path.lineTo(r.right(), r.top() + r.height() * 0.3);
      painter.drawPath(path);
      break;
    }
    case LineIcon::chevronRight: {
      QPainterPath path;
      path.moveTo(r.left() + r.width() * 0.3, r.top());
      path.lineTo(r.right() - r.width() * 0.2, c.y());
      path.lineTo(r.left() + r.width() * 0.3, r.bottom());
      painter.drawPath(path);
      break;
    }
    case LineIcon::close:
      painter.drawLine(r.topLeft(), r.bottomRight());
      painter.drawLine(r.topRight(), r.bottomLeft());
      break;
    case LineIcon::refresh: {
      // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The arc
      // runs from 60 to 350 degrees and leaves a 70 degree gap on the right.
      painter.drawArc(r, 60 * 16, 290 * 16);
      // This is the arc's 60 degree start: cos 60 is 0.5 of the radius, and the height lies about
      // 0.07 below the top. Changing the start angle means moving the arrow tip too.
      const QPointF tip(c.x() + r.width() / 2 * 0.5, r.top() + r.height() * 0.07);
      painter.drawLine(tip, tip + QPointF(-r.width() * 0.28, -r.height() * 0.02));
      painter.drawLine(tip, tip + QPointF(-r.width() * 0.02, r.height() * 0.26));
      break;
    }
  }
  painter.restore();
}

void paintNoticeBox(QPainter& painter, const QRectF& box, const QWidget* context) {
  Q_UNUSED(context);
  const AppTheme& theme = Appearance::instance().theme();
  const bool dark = theme.isDark();
  const QColor container =
      theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer : theme.colors.primary;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(withOpacity(theme.colors.primary, 0.18), 1));
  painter.setBrush(withOpacity(container, dark ? 0.42 : 0.72));
  // The half-pixel inset keeps the 1 px border, which is centred on its outline, inside the box.
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  painter.restore();
}

}  // namespace tovan::group_painting
