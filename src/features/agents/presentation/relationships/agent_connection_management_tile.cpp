/*
 * Draws a relationship row and the delete action that a swipe uncovers behind it. The swipe widget
 * owns the tile as a child and filters its mouse events: a sideways drag moves the tile, while a
 * tap on a closed row passes through to the tile's own handlers. The offset is the shared measure
 * of how far the row is open, and both drags and the settle animation write it through setOffset.
 * Pressing the uncovered strip starts a coroutine that asks for confirmation and then awaits the
 * delete callback.
 */
#include "features/agents/presentation/relationships/agent_connection_management_tile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kTileAvatarSize = 44;
constexpr int kTileHorizontalPadding = 16;
constexpr int kTileAvatarGap = 12;
constexpr int kTileChevronSize = 18;
const QString kTileDefaultUserAvatar = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");
const QString kTileGroupBadge = QStringLiteral("assets/images/conversation_badges/group_badge.svg");

// The busy arc drawn while a relationship is being deleted.
void paintRelationshipBusyArc(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
  // starts at the top and runs 270 degrees, which leaves the upper right quarter open. The inset
  // of 1 keeps the 2 px pen inside the box.
  painter.drawArc(box.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
  painter.restore();
}

}  // namespace

// The inactive case is tested first, so a relationship that is no longer active gets the card-only
// text whether it is a friend or a group. The last text is for active relationships that are not
// friends.
QString agentRelationshipDeleteDialogContent(const AgentRelationship& relationship, const QString& agentName) {
  if (!relationship.isActive()) return QStringLiteral("确认后只删除该会话卡片和当前可见历史入口。");
  if (relationship.isFriend()) {
    return QStringLiteral("确认后将解除该用户与 ") + agentName +
           QStringLiteral(" 的好友关系，并删除当前会话。对方侧历史不受影响。");
  }
  return QStringLiteral("确认后 ") + agentName +
         QStringLiteral(" 将退出该群聊，并删除当前群聊会话。群成员侧历史不受影响。");
}

// The name and the relationship are taken by value because the coroutine still needs its own
// copies after the caller has moved on.
QCoro::Task<bool> showAgentRelationshipDeleteDialog(QWidget* context, QString agentName,
                                                    AgentRelationship relationship) {
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("agentRelationshipDeleteDialog");
  spec.title = QStringLiteral("删除会话？");
  spec.text = agentRelationshipDeleteDialogContent(relationship, agentName);
  spec.confirmLabel = QStringLiteral("确认删除");
  spec.tone = AppDialogActionTone::danger;
  co_return co_await showConfirmationDialog(context, std::move(spec));
}

AgentRelationshipStatusBadge::AgentRelationshipStatusBadge(bool overridden, QWidget* parent)
    : QWidget(parent), m_overridden(overridden) {
  setObjectName(overridden ? QStringLiteral("agentRelationshipOverriddenBadge")
                           : QStringLiteral("agentRelationshipInvalidBadge"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  followAppearance(this);
}

QString AgentRelationshipStatusBadge::text() const {
  return m_overridden ? QStringLiteral("单独配置") : QStringLiteral("失效");
}

// Leaves 6 px on each side of the text and 2 px above and below. The font must stay the one used
// in paintEvent, or the text would no longer fit the measured box.
QSize AgentRelationshipStatusBadge::sizeHint() const {
  const QFontMetrics metrics(kitFont(10));
  return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 4};
}

void AgentRelationshipStatusBadge::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset puts the 1 px outline on whole pixels, so it is neither blurred nor cut
  // off at the edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = m_overridden ? 4 : 8;
  painter.setPen(QPen(m_overridden ? colors.border : colors.warningBorder, 1));
  painter.setBrush(m_overridden ? colors.alternatePanel : colors.warningSoft);
  painter.drawRoundedRect(box, radius, radius);
  painter.setFont(kitFont(10));
  painter.setPen(m_overridden ? colors.accent : colors.warning);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

AgentConnectionManagementTile::AgentConnectionManagementTile(AgentRelationship relationship, bool isDeleting,
                                                             QWidget* parent)
    : QWidget(parent), m_relationship(std::move(relationship)), m_deleting(isDeleting) {
  setObjectName(QStringLiteral("agent-relationship-tile-padding-") + m_relationship.relationshipId);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  m_avatarHost = new QWidget(this);
  m_avatarHost->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_avatarHost->setFixedSize(kTileAvatarSize, kTileAvatarSize);
  m_overriddenBadge = new AgentRelationshipStatusBadge(true, this);
  m_invalidBadge = new AgentRelationshipStatusBadge(false, this);
  rebuildAvatar();
  followAppearance(this);
}

void AgentConnectionManagementTile::setRelationship(const AgentRelationship& relationship, bool isDeleting) {
  // Compared before m_relationship is overwritten. The avatar depends on just the URL and the
  // type, so other changes keep the existing widget.
  const bool avatarChanged =
      relationship.avatarUrl != m_relationship.avatarUrl || relationship.type != m_relationship.type;
  m_relationship = relationship;
  m_deleting = isDeleting;
  if (avatarChanged) rebuildAvatar();
  // The size has not changed, but the badges may have. The handler ignores its argument, so null
  // works here; code that reads the event there would break this call.
  resizeEvent(nullptr);
  update();
}

// The first matching case wins: inactive, then no history, then group, then a friend's account.
// The account is trimmed, so one made of spaces falls through to the generic hint.
QString AgentConnectionManagementTile::subtitle(const AgentRelationship& relationship) {
  if (!relationship.isActive()) return relationship.invalidLabel();
  if (!relationship.historyAvailable) return QStringLiteral("暂无可查看的历史记录");
  if (relationship.isGroup()) return QStringLiteral("智能体当前所在群聊");
  const QString account = relationship.account.value_or(QString()).trimmed();
  if (!account.isEmpty()) return QStringLiteral("帐号：") + account;
  return QStringLiteral("点击查看聊天记录");
}

// Replaces the picture, leaving exactly one of m_avatar and m_groupBadge set. Each new child is
// shown explicitly, because a child added to a host that is already visible stays hidden
// otherwise.
void AgentConnectionManagementTile::rebuildAvatar() {
  delete m_avatar;
  m_avatar = nullptr;
  delete m_groupBadge;
  m_groupBadge = nullptr;
  // A group without a picture URL gets the 22 px badge centred in the 44 px host, at (44 - 22) / 2
  // = 11. A user without one still goes through the avatar widget, which is given a default image.
  if (m_relationship.isGroup() && m_relationship.avatarUrl.trimmed().isEmpty()) {
    m_groupBadge = new ConversationBadgeIcon(kTileGroupBadge, 22, m_avatarHost);
    m_groupBadge->setGeometry((kTileAvatarSize - 22) / 2, (kTileAvatarSize - 22) / 2, 22, 22);
    m_groupBadge->show();
    return;
  }
  if (m_relationship.isGroup()) {
    m_avatar = new NorviAvatar(4, kTileAvatarSize, m_relationship.avatarUrl, std::nullopt, NorviAvatarShape::rounded,
                               m_avatarHost);
  } else {
    m_avatar = new NorviAvatar(0, kTileAvatarSize, m_relationship.avatarUrl, kTileDefaultUserAvatar,
                               NorviAvatarShape::rounded, m_avatarHost);
  }
  m_avatar->setGeometry(0, 0, kTileAvatarSize, kTileAvatarSize);
  m_avatar->show();
}

// The area at the right end for the badge and the chevron, or for the busy arc alone during a
// deletion. With a row 360 wide and a badge 32 wide, the width is 18 + 32 + 6 = 56 and the left
// edge is 360 - 16 - 56 = 288.
QRect AgentConnectionManagementTile::trailingRect() const {
  int width = kTileChevronSize;
  if (m_deleting) {
    width = 18;
  } else {
    if (m_relationship.isActive() && m_relationship.isOverridden) width += m_overriddenBadge->sizeHint().width() + 6;
    if (!m_relationship.isActive()) width += m_invalidBadge->sizeHint().width() + 6;
  }
  return {this->width() - kTileHorizontalPadding - width, 0, width, height()};
}

void AgentConnectionManagementTile::resizeEvent(QResizeEvent*) {
  m_avatarHost->move(kTileHorizontalPadding, (height() - kTileAvatarSize) / 2);
  const QRect trailing = trailingRect();
  int x = trailing.left();
  // These two conditions must match the ones in trailingRect, which reserves the room. They
  // exclude each other, so at most one badge is visible.
  const bool showOverridden = !m_deleting && m_relationship.isActive() && m_relationship.isOverridden;
  const bool showInvalid = !m_deleting && !m_relationship.isActive();
  for (auto [badge, shown] : {std::pair{m_overriddenBadge, showOverridden}, std::pair{m_invalidBadge, showInvalid}}) {
    badge->setVisible(shown);
    if (!shown) continue;
    const QSize size = badge->sizeHint();
    badge->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    x += size.width() + 6;
  }
}

void AgentConnectionManagementTile::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), colors.surface);
  if (m_pressed && !m_deleting) painter.fillRect(rect(), withOpacity(colors.primaryText, 0.05));
  if (m_dividerIndent)
    painter.fillRect(QRect(*m_dividerIndent, height() - 1, width() - *m_dividerIndent, 1), colors.hairline);
  const QRect trailing = trailingRect();
  const int left = kTileHorizontalPadding + kTileAvatarSize + kTileAvatarGap;
  // The name and subtitle end 8 px before the trailing area. In a row 360 wide without a badge
  // that area starts at 326, the text starts at 72, and 246 px remain. The lower bound of 0 covers
  // very narrow rows.
  const int textWidth = std::max(0, trailing.left() - 8 - left);
  const QFont nameFont = kitFont(15, QFont::Medium);
  const QFont subtitleFont = kitFont(12);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics subtitleMetrics(subtitleFont);
  const int total = nameMetrics.height() + 3 + subtitleMetrics.height();
  const int top = (height() - total) / 2;
  painter.setFont(nameFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRect(left, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(m_relationship.name, Qt::ElideRight, textWidth));
  painter.setFont(subtitleFont);
  painter.setPen(colors.secondaryText);
  painter.drawText(QRect(left, top + nameMetrics.height() + 3, textWidth, subtitleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   subtitleMetrics.elidedText(subtitle(m_relationship), Qt::ElideRight, textWidth));
  // QRect::right() is the last pixel inside the rectangle, hence the + 1. With the trailing area
  // from 288 to 343, the icon starts at 326, 6 px after a 32 px badge.
  const QRectF end(trailing.right() - kTileChevronSize + 1, (height() - kTileChevronSize) / 2.0, kTileChevronSize,
                   kTileChevronSize);
  if (m_deleting) {
    paintRelationshipBusyArc(painter, end, colors.accent);
  } else {
    paintIconGlyph(painter, end, glyphs::chevronRight(), colors.tertiaryText);
  }
}

void AgentConnectionManagementTile::mousePressEvent(QMouseEvent* event) {
  // A left press is not passed to QWidget, which would ignore the event; accepting it is what
  // brings the matching release to this tile.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  m_pressed = true;
  update();
}

void AgentConnectionManagementTile::mouseReleaseEvent(QMouseEvent* event) {
  // The pressed state is read and cleared before the checks below, so the tint goes away even when
  // the release does not count as a tap.
  const bool wasPressed = m_pressed;
  m_pressed = false;
  update();
  if (event->button() != Qt::LeftButton || !wasPressed || m_deleting) return;
  // Moving off the row before letting go cancels the tap.
  if (!rect().contains(event->position().toPoint())) return;
  if (m_onTap) m_onTap();
}

AgentRelationshipSwipeDelete::AgentRelationshipSwipeDelete(QString identifier, QString agentName,
                                                           AgentRelationshipDeleteKind kind,
                                                           AgentConnectionManagementTile* child, QWidget* parent)
    : QWidget(parent), m_agentName(std::move(agentName)), m_kind(kind), m_tile(child) {
  setObjectName(identifier);
  m_tile->setParent(this);
  // The filter sees the tile's mouse events before the tile does, which lets a drag or a tap on an
  // open row be withheld from it.
  m_tile->installEventFilter(this);
  m_animation.setDuration(180);
  m_animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setOffset(value.toDouble()); });
  followAppearance(this);
}

void AgentRelationshipSwipeDelete::setState(QString agentName, bool isActive, bool isDeleting) {
  m_agentName = std::move(agentName);
  m_active = isActive;
  m_deleting = isDeleting;
  // A deletion that starts while the row is open closes it; open, pressDelete and dragging then
  // stay blocked until a later call clears the flag.
  if (m_deleting && m_offset > 0) close();
  update();
}

// The uncovered strip, rounded outward to whole pixels: at width 360 and offset 30.5 it starts at
// 329 and is 31 wide. A closed row gives an empty rectangle, which contains no point.
QRect AgentRelationshipSwipeDelete::deleteRect() const {
  if (m_offset <= 0) return {};
  return QRect(int(width() - m_offset), 0, int(std::ceil(m_offset)), height());
}

void AgentRelationshipSwipeDelete::setOffset(double offset) {
  // The clamp stops the tile at both ends: dragging a closed row to the right stays at 0, and
  // dragging far to the left stops at 72.
  m_offset = std::clamp(offset, 0.0, kActionWidth);
  m_tile->move(int(-m_offset), 0);
  update();
}

// Moves to the target from the current offset, so reversing halfway does not jump. A running
// animation is stopped first, since its next value would overwrite the new position. A row that is
// not visible takes the target at once.
void AgentRelationshipSwipeDelete::settle(double target) {
  m_animation.stop();
  if (!isVisible()) {
    setOffset(target);
    return;
  }
  m_animation.setStartValue(m_offset);
  m_animation.setEndValue(target);
  m_animation.start();
}

void AgentRelationshipSwipeDelete::open() {
  if (m_deleting) return;
  settle(kActionWidth);
}

void AgentRelationshipSwipeDelete::close() { settle(0); }

void AgentRelationshipSwipeDelete::pressDelete() {
  // m_running covers the time from the press to the end of the deletion, so a second press cannot
  // open another dialog even before m_deleting is set from outside.
  if (m_deleting || m_running) return;
  runDetached(confirmAndDelete(), QStringLiteral("relationship swipe delete"));
}

QCoro::Task<void> AgentRelationshipSwipeDelete::confirmAndDelete() {
  // The row may be destroyed while the dialog or the deletion is awaited. The guard is therefore
  // tested after each wait, and no member may be touched once it fails.
  AwaitGuard<AgentRelationshipSwipeDelete> guard(this);
  m_running = true;
  close();
  const bool confirmed = co_await showAgentRelationshipDeleteDialog(this, m_agentName, m_tile->relationship());
  if (!guard) co_return;
  if (confirmed && m_onDelete) {
    QCoro::Task<void> deletion = m_onDelete();
    co_await std::move(deletion);
    if (!guard) co_return;
  }
  m_running = false;
}

void AgentRelationshipSwipeDelete::resizeEvent(QResizeEvent*) {
  // The tile keeps the full width and is only shifted, so a resize during a swipe preserves the
  // offset.
  m_tile->setGeometry(int(-m_offset), 0, width(), height());
}

void AgentRelationshipSwipeDelete::paintEvent(QPaintEvent*) {
  if (m_offset <= 0) return;
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  // The red box is painted at its full 72 px, and the tile, being a child, covers the part not yet
  // uncovered. The label thus stays still while the row slides away from it.
  const QRect box(int(width() - kActionWidth), 0, int(kActionWidth), height());
  painter.fillRect(box, m_deleting ? withOpacity(colors.danger, 0.4) : colors.danger);
  painter.setFont(kitFont(14, QFont::Medium));
  painter.setPen(colors.surface);
  painter.drawText(box, Qt::AlignCenter, QStringLiteral("删除"));
}

void AgentRelationshipSwipeDelete::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && deleteRect().contains(event->position().toPoint())) {
    pressDelete();
    return;
  }
  QWidget::mousePressEvent(event);
}

bool AgentRelationshipSwipeDelete::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_tile) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // Global coordinates are needed because the tile moves under the pointer during a drag,
      // which would distort positions measured relative to it.
      m_pressAt = mouse->globalPosition();
      m_startOffset = m_offset;
      m_dragging = false;
      // On an open row the press is withheld, so the tile neither shows its tint nor treats the
      // release as a tap. On a closed row it goes on to the tile.
      if (m_offset > 0) return true;
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!m_pressAt || m_deleting) break;
      const QPointF delta = mouse->globalPosition() - *m_pressAt;
      // A drag starts beyond 6 px and only if it is more horizontal than vertical: (-7, 3) starts
      // one, (-7, 9) does not. Once started, later moves skip this test.
      if (!m_dragging && std::abs(delta.x()) > kDragSlop && std::abs(delta.x()) > std::abs(delta.y())) {
        m_dragging = true;
        m_animation.stop();
        // The tile will not see the release that ends the drag, so its pressed state has to be
        // dropped here.
        m_tile->cancelPress();
      }
      if (m_dragging) {
        // Moving left raises the offset: from 0, a move of -40 gives 40; from 72, a move of +50
        // gives 22.
        setOffset(m_startOffset - delta.x());
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      const bool dragged = m_dragging;
      const bool wasOpen = m_startOffset > 0;
      m_pressAt.reset();
      m_dragging = false;
      if (dragged) {
        // The row snaps to the nearer end: released at 40 it opens to 72, while at 36 or less it
        // closes.
        settle(m_offset > kActionWidth / 2 ? kActionWidth : 0);
        return true;
      }
      if (wasOpen) {
        // A tap on an open row closes it instead of opening the history.
        close();
        return true;
      }
      break;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tovan
