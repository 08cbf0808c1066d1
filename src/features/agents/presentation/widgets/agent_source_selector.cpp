/*
 * Shows agent sources as a bordered column of rows and reports which one the user picks. A click
 * or key press on a selectable row runs the tile's callback, which passes the source name to the
 * selector's own callback. Neither step changes the selection: the check mark moves when the owner
 * calls setSources with the new name. An unchanged list keeps its tiles, so the check can fade in,
 * while a changed list gets new tiles that start in their final state. Tiles paint their own
 * highlight, name and check, and the selector paints the box behind them.
 */
#include "features/agents/presentation/widgets/agent_source_selector.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "shared/utils/avatar_sources.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// These widths also set the text column: 14 + 40 + 12 puts names 66 pixels from the left, and
// rebuild gives the dividers the same indent.
constexpr int kSourceRowHeight = 60;
constexpr int kSourcePaddingH = 14;
constexpr int kSourceAvatarSize = 40;
constexpr int kAvatarGap = 12;
const IconGlyph kSourceCheck{QStringLiteral("assets/images/agent_setup/check.svg")};
const QString kInDevelopment = QStringLiteral("开发中...");

}  // namespace

// The check starts at its final opacity, so a tile built as selected shows it at once, without a
// fade.
AgentSourceTile::AgentSourceTile(const QString& source, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      m_source(source),
      m_selected(selected),
      m_enabled(isSelectable(source)),
      m_checkOpacity(selected ? 1.0 : 0.0),
      m_onTap(std::move(onTap)),
      m_avatar(new NorviAvatar(0, kSourceAvatarSize, defaultAgentAvatarUrlForSource(source), std::nullopt,
                               NorviAvatarShape::circle, this)),
      m_fade(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("agentSourceTile-") + source);
  setAccessibleName(source);
  setFocusPolicy(m_enabled ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(m_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFixedHeight(kSourceRowHeight);
  // Sends mouse events over the avatar straight to the tile, so the whole row acts as one target.
  m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_avatar->setGeometry(kSourcePaddingH, (kSourceRowHeight - kSourceAvatarSize) / 2, kSourceAvatarSize,
                        kSourceAvatarSize);
  // The avatar is a child widget that the opacity set in paintEvent doesn't reach, so it needs its
  // own effect to match the dimmed name.
  if (!m_enabled) {
    auto* dim = new QGraphicsOpacityEffect(m_avatar);
    dim->setOpacity(0.5);
    m_avatar->setGraphicsEffect(dim);
  }
  m_fade->setDuration(kFadeMs);
  connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_checkOpacity = value.toDouble();
    update();
  });
  followAppearance(this);
}

// The match is exact and case-sensitive, and any other name counts as selectable.
bool AgentSourceTile::isSelectable(const QString& source) {
  return source != QStringLiteral("Codex") && source != QStringLiteral("Claude Code");
}

void AgentSourceTile::setEdges(bool first, bool last) {
  m_first = first;
  m_last = last;
  update();
}

// Fades the check in when the tile is visible, starting from its current opacity. Deselecting, or
// selecting while hidden, jumps to the end value. The running fade is stopped first, or its next
// step would overwrite that value.
void AgentSourceTile::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  m_fade->stop();
  if (selected && isVisible()) {
    m_fade->setStartValue(m_checkOpacity);
    m_fade->setEndValue(1.0);
    m_fade->start();
  } else {
    m_checkOpacity = selected ? 1.0 : 0.0;
  }
  update();
}

QSize AgentSourceTile::sizeHint() const { return {280, kSourceRowHeight}; }

void AgentSourceTile::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover, so a selected row keeps its accent fill under the pointer.
  if (m_selected || (m_hovered && m_enabled)) {
    const QColor fill = m_selected ? colors.accentSoft : withAlpha(colors.primaryText, 0.04);
    // One less than the list's corner radius of 14, because the layout insets the rows by 1 pixel.
    constexpr double radius = 13;
    const QRectF box(rect());
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    // Square off the corners that are not the box's.
    if (!m_first) path.addRect(QRectF(box.left(), box.top(), box.width(), radius));
    if (!m_last) path.addRect(QRectF(box.left(), box.bottom() - radius, box.width(), radius));
    // The squaring rectangles overlap the rounded one. Winding fill merges them, where the default
    // odd-even rule would leave holes in the overlaps.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path.simplified(), fill);
  }
  const double opacity = m_enabled ? 1.0 : 0.5;
  const int textLeft = kSourcePaddingH + kSourceAvatarSize + kAvatarGap;
  // The check's space is reserved even when it isn't shown, so the name isn't elided differently
  // on selection. At a width of 280 the trailing area starts at 280 - 14 - 24 = 242, leaving the
  // name 242 - 8 - 66 = 168 pixels.
  int trailingWidth = 24;
  QFont trailingFont = kitFont(12);
  if (!m_enabled) trailingWidth = QFontMetrics(trailingFont).horizontalAdvance(kInDevelopment) + 4;
  const QRect trailing(width() - kSourcePaddingH - trailingWidth, 0, trailingWidth, height());
  QRect textRect(textLeft, 0, std::max(0, trailing.left() - 8 - textLeft), height());
  painter.setOpacity(opacity);
  painter.setFont(kitFont(15, QFont::Medium));
  painter.setPen(colors.primaryText);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(painter.font()).elidedText(m_source, Qt::ElideRight, textRect.width()));
  if (!m_enabled) {
    painter.setFont(trailingFont);
    painter.setPen(colors.tertiaryText);
    painter.drawText(trailing, Qt::AlignVCenter | Qt::AlignRight, kInDevelopment);
  } else if (m_checkOpacity > 0) {
    painter.setOpacity(m_checkOpacity);
    const QRectF box(trailing.right() - 20, (height() - 20) / 2.0, 20, 20);
    paintIconGlyph(painter, box, kSourceCheck, colors.accent);
  }
  // Drawn last and at full opacity, since the check's fade may have left the painter partly
  // transparent.
  if (hasFocus() && m_enabled) {
    painter.setOpacity(1);
    painter.setPen(QPen(colors.accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

// Acts on release inside the row, so dragging off before letting go cancels the click. It returns
// right after the callback, which may have caused the list to be rebuilt.
void AgentSourceTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_enabled && rect().contains(event->position().toPoint()) && m_onTap) {
    m_onTap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void AgentSourceTile::keyPressEvent(QKeyEvent* event) {
  if (m_enabled && m_onTap &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    m_onTap();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AgentSourceTile::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QWidget::enterEvent(event);
}

void AgentSourceTile::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QWidget::leaveEvent(event);
}

AgentSourceSelector::AgentSourceSelector(QStringList sources, QString selected,
                                         std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_selected(std::move(selected)), m_onSelect(std::move(onSelect)) {
  setObjectName(QStringLiteral("agentSourceSelector"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  rebuild();
  followAppearance(this);
}

// Skips entries whose tile has been destroyed, so callers get no null pointers.
QList<AgentSourceTile*> AgentSourceSelector::tiles() const {
  QList<AgentSourceTile*> result;
  for (const QPointer<AgentSourceTile>& tile : m_tiles) {
    if (tile) result.append(tile);
  }
  return result;
}

// Compares before storing the new list, and stores the selection before rebuild reads it. The
// select callback isn't run from here. A name that matches no row leaves every row unselected.
void AgentSourceSelector::setSources(const QStringList& sources, const QString& selected) {
  const bool sameList = sources == m_sources;
  m_sources = sources;
  m_selected = selected;
  if (!sameList) {
    rebuild();
    return;
  }
  for (AgentSourceTile* tile : tiles()) tile->setSelected(tile->source() == selected);
}

// Can run inside a tile's own click callback, so old widgets are released with deleteLater rather
// than destroyed while their handler is still on the stack. The layout item is deleted separately
// because takeAt hands over its ownership.
void AgentSourceSelector::rebuild() {
  QLayout* layout = this->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  m_tiles.clear();
  for (qsizetype i = 0; i < m_sources.size(); ++i) {
    const QString source = m_sources[i];
    // Placed before each row except the first, so three sources get two dividers.
    if (i > 0) layout->addWidget(new V4Divider(kSourcePaddingH + kSourceAvatarSize + kAvatarGap, this));
    // The guard and the copied name keep the callback valid if the selector goes away or its list
    // is replaced.
    const QPointer<AgentSourceSelector> self(this);
    auto* tile = new AgentSourceTile(
        source, source == m_selected,
        [self, source] {
          if (self && self->m_onSelect) self->m_onSelect(source);
        },
        this);
    // A single row is both first and last, so its highlight keeps all four rounded corners.
    tile->setEdges(i == 0, i == m_sources.size() - 1);
    layout->addWidget(tile);
    m_tiles.append(tile);
  }
}

void AgentSourceSelector::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the 1-pixel outline on whole pixels. The layout's 1-pixel margin
  // keeps the rows from painting over it.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.surface);
  painter.drawRoundedRect(box, 14, 14);
}

}  // namespace tovan
