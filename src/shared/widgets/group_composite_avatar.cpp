/*
 * Paints a group's members as a grid, or leaves the drawing to a single child avatar when there
 * are fewer than two. setItems() cuts the list and calls rebuild(), which drops the old child or
 * loads and makes new ones; each load asks for a repaint when it changes. Painting then reads
 * m_items, m_loads and m_failedAtOnce by the same index, so the three lists have to be filled
 * together.
 */
#include "shared/widgets/group_composite_avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "shared/utils/group_composite_layout.h"
#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

void paintGroupCompositeBox(QPainter& painter, const QRectF& box) {
  const double radius = 0.22 * box.width();
  QPainterPath shape;
  // Half of the 1.4 wide pen lies outside the path, so the path is moved in by 0.7 and the outline
  // ends at the edge of the box.
  shape.addRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), radius, radius);
  painter.fillPath(shape, QColor::fromRgba(fixed_colors::kGroupAvatarTile));
  painter.setPen(QPen(withOpacity(V4ThemeColors::of().avatarRing, 0.94), 1.4));
  painter.drawPath(shape);
}

GroupCompositeAvatar::GroupCompositeAvatar(QList<GroupCompositeAvatarItem> items, double size, int placeholderIndex,
                                           std::optional<QString> imageUrl, QWidget* parent)
    : QWidget(parent), m_size(size), m_placeholderIndex(placeholderIndex), m_imageUrl(std::move(imageUrl)) {
  setObjectName(QStringLiteral("groupCompositeAvatar"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  followAppearance(this, [this] { update(); });
  setItems(std::move(items));
}

void GroupCompositeAvatar::setItems(QList<GroupCompositeAvatarItem> items) {
  if (items.size() > GroupCompositeLayout::kMaxMembers) items.resize(GroupCompositeLayout::kMaxMembers);
  m_items = std::move(items);
  rebuild();
}

void GroupCompositeAvatar::rebuild() {
  delete m_single;
  m_single = nullptr;
  // Deleting the old loads also ends their connections, so no late result of an earlier list can
  // reach this view.
  qDeleteAll(m_loads);
  m_loads.clear();
  m_failedAtOnce.clear();
  if (m_items.size() <= 1) {
    m_single = m_items.isEmpty() ? new NorviAvatar(m_placeholderIndex, m_size, m_imageUrl.value_or(QString()),
                                                   std::nullopt, NorviAvatarShape::rounded, this)
                                 : new NorviAvatar(m_items[0].placeholderIndex, m_size, m_items[0].imageUrl,
                                                   m_items[0].fallbackUrl, NorviAvatarShape::rounded, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_single->show();
  } else {
    for (const auto& item : m_items) {
      const auto resolution = NorviAvatar::resolve(item.imageUrl, item.fallbackUrl);
      auto* load = new AvatarImageLoad(this);
      connect(load, &AvatarImageLoad::changed, this, qOverload<>(&QWidget::update));
      // Connected first, so a change signalled inside setSource() is not missed.
      load->setSource(resolution.source);
      m_loads.append(load);
      // A failure found while resolving is kept beside the load, because paintCell() must show it
      // whatever the load's state is.
      m_failedAtOnce.append(resolution.failed);
    }
  }
  update();
}

QList<QRectF> GroupCompositeAvatar::cells() const {
  return GroupCompositeLayout::cells(static_cast<int>(m_items.size()), m_size);
}

QSize GroupCompositeAvatar::sizeHint() const {
  const int side = static_cast<int>(std::ceil(m_size));
  return {side, side};
}

void GroupCompositeAvatar::paintEvent(QPaintEvent*) {
  if (m_single) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintGroupCompositeBox(painter, QRectF(0, 0, m_size, m_size));
  const QList<QRectF> grid = cells();
  for (int i = 0; i < grid.size(); ++i) paintCell(painter, grid[i], i);
}

void GroupCompositeAvatar::paintCell(QPainter& painter, const QRectF& cell, int index) const {
  const auto& item = m_items[index];
  const AvatarImageLoad* load = m_loads[index];
  const double side = cell.width();
  // Half the side makes the rounded rectangle a circle; otherwise a 40 px cell gets a radius of
  // 7.2.
  const double radius = item.shape == NorviAvatarShape::circle ? side / 2 : 0.18 * side;
  QPainterPath shape;
  shape.addRoundedRect(cell, radius, radius);
  painter.save();
  // While a picture is loading no branch applies, and the cell shows just the box behind it.
  if (m_failedAtOnce[index] || load->state() == AvatarImageLoad::State::failed) {
    painter.setClipPath(shape);
    avatar_painting::paintLoadFailure(painter, cell);
  } else if (load->state() == AvatarImageLoad::State::none) {
    painter.fillPath(shape, V4ThemeColors::of(this).avatarRing);
    const double glyphSide = 0.58 * side;
    const QPointF center = cell.center();
    paintIconGlyph(painter, QRectF(center.x() - glyphSide / 2, center.y() - glyphSide / 2, glyphSide, glyphSide),
                   glyphs::person(), withAlpha(Appearance::instance().theme().colors.onSurface, 0.56));
  } else if (load->state() == AvatarImageLoad::State::ready) {
    // paintCover() fills the whole cell, so the clip gives the picture its shape; restore() lifts
    // it before the next cell.
    painter.setClipPath(shape);
    avatar_painting::paintCover(painter, cell, load->image());
  }
  painter.restore();
}

}  // namespace tovan
