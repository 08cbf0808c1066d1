/*
 * Paints the members of a group in four columns and turns clicks on the same cells into callbacks.
 * setInputs() replaces the whole data set; fold() then derives from it and the expanded flag how
 * many members are visible, and the geometry methods build on that count. Painting, the hover
 * cursor and clicks go through the same rectangles and the same operationFor() check, so a change
 * to one of these reaches all three. Nothing is cached between calls.
 */
#include "features/chat/presentation/groups/group_member_grid.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/theme/fixed_colors.h"
#include "features/chat/presentation/groups/group_screen_painting.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

GroupMemberGrid::GroupMemberGrid(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("groupMemberGrid"));
  // Without tracking, move events arrive only while a button is held, and the cursor would not
  // change on hover.
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followAppearance(this);
}

void GroupMemberGrid::setInputs(Inputs inputs) {
  m_inputs = std::move(inputs);
  // New inputs can change the number of rows, so the parent layout has to ask for the height
  // again; update() alone would repaint at the old height.
  updateGeometry();
  update();
}

GroupMemberGridFold GroupMemberGrid::fold() const {
  return GroupMemberGridFold::of(m_inputs.members.size(), m_inputs.canAddMembers, m_expanded);
}

// The add tile counts as one more cell after the visible members, so it can open a row of its own:
// 4 visible members and the tile make 5 cells in 2 rows.
int GroupMemberGrid::cellCount() const {
  return static_cast<int>(fold().visibleMembers) + (m_inputs.canAddMembers ? 1 : 0);
}

int GroupMemberGrid::heightFor(int cells, bool more) const {
  // Rounds up to whole rows: 8 cells give (8 + 3) / 4 = 2 rows, which is 2 * 92 + 12 = 196 px. The
  // more button adds its 10 px gap and 32 px height, 238 in total. Zero cells give height 0,
  // without a negative gap.
  const int rows = (cells + kColumns - 1) / kColumns;
  int height = rows > 0 ? rows * kRowHeight + (rows - 1) * kRowGap : 0;
  if (more) height += 10 + kMoreHeight;
  return height;
}

// The width does not matter: the column count and the row height are fixed, so only the number of
// cells changes the height.
int GroupMemberGrid::heightForWidth(int) const { return heightFor(cellCount(), fold().showsMoreButton); }

QSize GroupMemberGrid::sizeHint() const { return QSize(kColumns * 80, heightForWidth(width())); }

QRect GroupMemberGrid::cellRect(int cell) const {
  const double columnWidth = width() / double(kColumns);
  const int column = cell % kColumns;
  const int row = cell / kColumns;
  // The cell is centred in its column: at width 360 a column is 90 px wide, so column 1 starts at
  // 90 + (90 - 66) / 2 = 102. Rounding happens only here, so a width that does not divide by four
  // builds up no error from column to column.
  const int left = qRound(columnWidth * column + (columnWidth - kCellWidth) / 2.0);
  return QRect(left, row * (kRowHeight + kRowGap), kCellWidth, kRowHeight);
}

QRect GroupMemberGrid::avatarRect(int cell) const {
  const QRect c = cellRect(cell);
  return QRect(c.left() + (kCellWidth - kAvatar) / 2, c.top() + 4, kAvatar, kAvatar);
}

QRect GroupMemberGrid::badgeRect(int cell) const {
  const QRect a = avatarRect(cell);
  // QRect::right() is the last pixel inside the rectangle, hence the + 1. The badge reaches 5 px
  // past the avatar's right and top edges: an avatar at x 7 ends at 59, so the 21 px badge covers
  // 43 up to 64.
  return QRect(a.right() + 1 + 5 - kBadge, a.top() - 5, kBadge, kBadge);
}

QRect GroupMemberGrid::addTileRect() const {
  // An empty rectangle contains no point, so the mouse handlers can test it without asking whether
  // the tile exists. The same holds for moreButtonRect().
  if (!m_inputs.canAddMembers) return {};
  return avatarRect(static_cast<int>(fold().visibleMembers));
}

QRect GroupMemberGrid::moreButtonRect() const {
  if (!fold().showsMoreButton) return {};
  // The height without the button is the bottom of the last row. The button is as wide as its text
  // plus 12 px on each side, so the click area is a little larger than the words.
  const int top = heightFor(cellCount(), false) + 10;
  const int textWidth = QFontMetrics(kitFont(14)).horizontalAdvance(QStringLiteral("更多成员")) + 24;
  return QRect((width() - textWidth) / 2, top, textWidth, kMoreHeight);
}

std::optional<GroupMemberOperation> GroupMemberGrid::operationFor(const ChatConversationMember& member) const {
  if (m_inputs.disbanded) return std::nullopt;
  return GroupMemberOperation::forMember(m_inputs.canManage, m_inputs.currentUserId, member, m_inputs.ownAgentIds);
}

bool GroupMemberGrid::isTappable(const ChatConversationMember& member) const {
  // A member with a blank id cannot be tapped. Agents can otherwise be tapped in every case,
  // people only when they are not the viewer; both ids are trimmed before they are compared.
  const QString id = member.memberId().trimmed();
  if (id.isEmpty()) return false;
  if (member.memberType == QLatin1String("agent")) return true;
  return id != m_inputs.currentUserId.trimmed();
}

void GroupMemberGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QFont nameFont = kitFont(12);
  const QFont roleFont = kitFont(11);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics roleMetrics(roleFont);
  const GroupMemberGridFold shown = fold();

  // Draws the name 6 px below the picture and the role right under it, both centred on the
  // picture. Members and the add tile share it; an empty role leaves the second line out.
  auto paintLabels = [&](const QRect& avatar, const QString& name, const QString& role) {
    const QRect nameRect(avatar.center().x() - kCellWidth / 2, avatar.bottom() + 1 + 6, kCellWidth,
                         nameMetrics.height());
    painter.setFont(nameFont);
    painter.setPen(colors.primaryText);
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
                     nameMetrics.elidedText(name, Qt::ElideRight, kCellWidth));
    if (role.isEmpty()) return;
    painter.setFont(roleFont);
    painter.setPen(colors.tertiaryText);
    painter.drawText(QRect(nameRect.left(), nameRect.bottom() + 1, kCellWidth, roleMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter, role);
  };

  for (int i = 0; i < shown.visibleMembers; ++i) {
    const ChatConversationMember& member = m_inputs.members.at(i);
    const bool agent = member.memberType == QLatin1String("agent");
    const QRect avatar = avatarRect(i);
    group_painting::paintAvatar(painter, avatar, resolveGroupMemberAvatarUrl(m_inputs.agentAvatarUrlsById, member),
                                agent ? std::nullopt : std::optional<QString>(group_painting::kDefaultUserAvatar),
                                agent ? 5 : 1, agent, this);
    // Ownership comes before the kind of member: an agent that owns the group is labelled as
    // owner, not as agent.
    const QString role = member.isOwner ? QStringLiteral("群主") : agent ? QStringLiteral("智能体") : QString();
    paintLabels(avatar, member.preferredDisplayName(), role);
    if (operationFor(member)) {
      // The half-pixel inset puts the 1 px outline on whole pixels; on the integer edge
      // antialiasing would spread it over two.
      const QRectF badge = QRectF(badgeRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
      painter.setPen(QPen(QColor::fromRgba(fixed_colors::kGroupBadgeBorder), 1));
      painter.setBrush(QColor::fromRgba(fixed_colors::kGroupBadgeFill));
      painter.drawEllipse(badge);
      const QRectF icon(badge.center().x() - 8, badge.center().y() - 8, 16, 16);
      // The badge is white in both themes: its glyph keeps a dark grey.
      group_painting::paintLineIcon(painter, icon, group_painting::LineIcon::minus,
                                    QColor::fromRgba(fixed_colors::kGroupBadgeGlyph), 1.8);
    }
  }
  if (m_inputs.canAddMembers) {
    const QRect tile = addTileRect();
    painter.setPen(QPen(colors.hairline, 1));
    painter.setBrush(colors.panel);
    painter.drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    group_painting::paintLineIcon(painter, QRectF(tile.center().x() - 14, tile.center().y() - 14, 28, 28),
                                  group_painting::LineIcon::plus, colors.accent, 2.2);
    paintLabels(tile, QStringLiteral("添加"), QString());
  }
  if (shown.showsMoreButton) {
    painter.setFont(kitFont(14));
    painter.setPen(colors.accent);
    painter.drawText(moreButtonRect(), Qt::AlignCenter, QStringLiteral("更多成员"));
  }
}

void GroupMemberGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  bool hot = moreButtonRect().contains(at) || addTileRect().contains(at);
  const GroupMemberGridFold shown = fold();
  // The loop ends at the first hit and is skipped when the button or the tile is already hot.
  for (int i = 0; !hot && i < shown.visibleMembers; ++i) {
    const ChatConversationMember& member = m_inputs.members.at(i);
    hot = (operationFor(member) && badgeRect(i).contains(at)) || (isTappable(member) && avatarRect(i).contains(at));
  }
  setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

void GroupMemberGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (moreButtonRect().contains(at)) {
    // Unfolding goes one way: nothing in this class sets the flag back, and setInputs() leaves it
    // alone. The row count grows, so the layout is told before the repaint.
    m_expanded = true;
    updateGeometry();
    update();
    return;
  }
  if (addTileRect().contains(at)) {
    if (onAddMembers) onAddMembers();
    return;
  }
  const GroupMemberGridFold shown = fold();
  // Badges first: they overlap the avatar's corner.
  for (int i = 0; i < shown.visibleMembers; ++i) {
    const ChatConversationMember member = m_inputs.members.at(i);
    if (!badgeRect(i).contains(at)) continue;
    // Without an operation no badge is drawn, so the click is not consumed here and can still
    // count as a tap on the avatar's corner below.
    if (const std::optional<GroupMemberOperation> operation = operationFor(member)) {
      if (onMemberOperation) onMemberOperation(*operation);
      return;
    }
  }
  for (int i = 0; i < shown.visibleMembers; ++i) {
    // This is a copy, not a reference, because the callback may lead to setInputs(), which
    // replaces the list while the member is still in use.
    const ChatConversationMember member = m_inputs.members.at(i);
    if (avatarRect(i).contains(at) && isTappable(member)) {
      if (onMemberTap) onMemberTap(member);
      return;
    }
  }
}

}  // namespace tovan
