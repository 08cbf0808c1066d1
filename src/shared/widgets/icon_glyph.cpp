/*
 * Maps icon names to SVG asset paths and draws them tinted in one colour. Painting renders the SVG
 * into a square pixmap the first time a path, pixel size and colour meet, keeps it in the global
 * QPixmapCache and draws from there while the entry lasts. iconGlyphIcon() paints through the same
 * function, so icons and directly painted glyphs share those entries.
 */
#include "shared/widgets/icon_glyph.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

#include "shared/widgets/vector_picture_cache.h"

namespace tovan {
namespace glyphs {
namespace {
IconGlyph icon(const char* name) {
  return IconGlyph{QStringLiteral("assets/images/icons/") + QLatin1String(name) + QStringLiteral(".svg")};
}
}  // namespace

IconGlyph search() { return icon("search"); }
IconGlyph rotateLeft() { return icon("rotate_left"); }
IconGlyph photoCamera() { return icon("photo_camera"); }
IconGlyph close() { return icon("close"); }
IconGlyph arrowDropDown() { return icon("arrow_drop_down"); }
IconGlyph arrowBack() { return icon("arrow_back"); }
IconGlyph chevronRight() { return icon("chevron_right"); }
IconGlyph moreHoriz() { return icon("more_horiz"); }
IconGlyph brokenImage() { return icon("broken_image"); }
IconGlyph person() { return icon("person"); }
IconGlyph hub() { return icon("hub"); }
IconGlyph musicNote() { return icon("music_note"); }
IconGlyph favorite() { return icon("favorite"); }
IconGlyph autoAwesome() { return icon("auto_awesome"); }
IconGlyph scatterPlot() { return icon("scatter_plot"); }
IconGlyph errorOutline() { return icon("error_outline"); }
IconGlyph infoOutline() { return icon("info_outline"); }
IconGlyph edit() { return icon("edit"); }
IconGlyph deleteOutline() { return icon("delete"); }
IconGlyph personAdd() { return icon("person_add"); }
IconGlyph groupAdd() { return icon("group_add"); }
IconGlyph group() { return icon("group"); }
IconGlyph smartToy() { return icon("smart_toy"); }
IconGlyph chatBubble() { return icon("chat_bubble"); }
IconGlyph qrCode() { return icon("qr_code"); }
IconGlyph badge() { return icon("badge"); }
IconGlyph wifiOff() { return icon("wifi_off"); }
IconGlyph cleaningServices() { return icon("cleaning_services"); }
}  // namespace glyphs

void paintIconGlyph(QPainter& painter, const QRectF& box, const IconGlyph& glyph, const QColor& color) {
  if (glyph.isNull() || box.isEmpty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The side is in physical pixels, from the shorter edge of the box and rounded up: 15 logical
  // pixels at ratio 1.25 are 18.75, so 19.
  const int side = std::max(1, static_cast<int>(std::ceil(std::min(box.width(), box.height()) * dpr)));
  // The key must hold whatever changes the pixels. The ratio is left out because the side already
  // includes it.
  const QString key = QStringLiteral("tovan-glyph:%1:%2:%3").arg(glyph.assetPath).arg(side).arg(color.rgba(), 8, 16);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    const auto renderer = VectorPictureCache::instance().renderer(glyph.assetPath);
    // Nothing is cached on this path, so the next paint asks for the renderer again.
    if (!renderer) return;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      renderer->render(&p, QRectF(0, 0, side, side));
      // SourceIn keeps only the coverage of the rendered SVG and takes the colour from the fill,
      // so the SVG's own colours do not matter. Half coverage with a half-transparent colour ends
      // at about a quarter alpha.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(image.rect(), color);
    }
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
  }
  // Converts back from the rounded side, so one image pixel covers one device pixel: 19 / 1.25
  // draws 15.2 logical pixels, slightly over the box of 15.
  const qreal logical = side / dpr;
  const QRectF target(box.center().x() - logical / 2, box.center().y() - logical / 2, logical, logical);
  painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

QIcon iconGlyphIcon(const IconGlyph& glyph, const QColor& color, int size, double ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  // Must be set before the painter opens: it makes the painter work in logical pixels, and
  // paintIconGlyph() reads the ratio from this device.
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paintIconGlyph(painter, QRectF(0, 0, size, size), glyph, color);
  return QIcon(pixmap);
}

}  // namespace tovan
