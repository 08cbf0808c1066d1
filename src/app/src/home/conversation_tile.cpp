/*
 * Draws a conversation row straight onto the list's painter and tells the list how tall a row is.
 * paint fetches the row from the model, turns its unread count, time and kind into rectangles
 * through the static layoutFor, then works from back to front: background tint, avatar, unread
 * badge, title, preview, and last the time and kind badge at the right. The same time and kind
 * values shape the layout and guard the drawing, so both uses must stay in step.
 */
#include "app/src/home/conversation_tile.h"

#include "app/src/home/conversation_swipe_actions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/src/home/conversation_avatar_painter.h"
#include "app/src/home/conversation_list_model.h"
#include "app/src/home/home_layout.h"
#include "core/theme/fixed_colors.h"
#include "core/time/local_date_time.h"
#include "shared/widgets/app_visual.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kAgentBadge = QStringLiteral("assets/images/conversation_badges/agent_badge.svg");
const QString kGroupBadge = QStringLiteral("assets/images/conversation_badges/group_badge.svg");
constexpr double kMetaWidth = 56;
constexpr double kKindBadgeSize = 22;
constexpr double kBarWidth = 3;

// Judges the theme by the lightness of the page colour. paint uses it to give the accent tints
// more alpha on a dark page, for example 0.18 instead of 0.12 for a selected row.
bool isDark(const V4ThemeColors& colors) { return colors.pageBackground.lightnessF() < 0.5; }

}  // namespace

ConversationTile::ConversationTile(ConversationListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_avatars(new ConversationAvatarPainter(this)) {}

QSize ConversationTile::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The height does not depend on the index. The tab relies on this when it turns on uniform item
  // sizes and divides a scroll offset by kRowHeight to find a row.
  return QSize(option.rect.width(), kRowHeight);
}

// Rectangles that do not apply stay null. For a row 320 wide at x 0, the avatar spans 16 to 64 and
// the text starts at 78. With a time or a kind badge the text ends at 320 - 16 - 64 = 240 and the
// meta column starts at 248; with neither it runs on to 304.
ConversationTile::Layout ConversationTile::layoutFor(const QRect& row, int unreadCount, bool hasTime,
                                                     bool showsKindBadge) {
  Layout layout;
  // QRect::right() is one less than left plus width, while QRectF::right() is the real edge, which
  // the sums below count on.
  const QRectF box(row);
  layout.avatar =
      QRectF(box.left() + kHorizontalPadding, box.top() + (box.height() - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
  if (unreadCount > 0) {
    // One character fits a circle of 20, longer text gets 24. With the avatar ending at 64, the
    // small circle spans 52 to 72 and so stays clear of the text at 78.
    const double diameter = AppVisual::unreadText(unreadCount).size() == 1 ? 20 : 24;
    layout.badge =
        QRectF(layout.avatar.right() - diameter * 0.6, layout.avatar.top() - diameter * 0.3, diameter, diameter);
  }
  const bool meta = hasTime || showsKindBadge;
  const double right = box.right() - kHorizontalPadding - (meta ? kMetaWidth + 8 : 0);
  const double textLeft = layout.avatar.right() + 14;
  const double lineHeight = std::ceil(kitTextPx(16) * 1.35);
  const double previewHeight = std::ceil(kitTextPx(14) * 1.35);
  // Centres title, gap of 4 and preview as one block, so the pair stays in the middle whatever the
  // line heights are.
  const double textTop = box.top() + (box.height() - lineHeight - 4 - previewHeight) / 2;
  layout.title = QRectF(textLeft, textTop, std::max(0.0, right - textLeft), lineHeight);
  layout.preview = QRectF(textLeft, textTop + lineHeight + 4, std::max(0.0, right - textLeft), previewHeight);
  if (meta) {
    const double metaLeft = box.right() - kHorizontalPadding - kMetaWidth;
    // The kind badge goes 6 below the time, or moves up to the top of the title when there is no
    // time.
    double y = layout.title.top();
    if (hasTime) {
      layout.time = QRectF(metaLeft, y, kMetaWidth, std::ceil(kitTextPx(12) * 1.35));
      y = layout.time.bottom() + 6;
    }
    if (showsKindBadge)
      layout.kindBadge = QRectF(box.right() - kHorizontalPadding - kKindBadgeSize, y, kKindBadgeSize, kKindBadgeSize);
  }
  return layout;
}

void ConversationTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto row = m_model->conversationAt(index.row());
  if (!row) return;
  m_model->notePainted(index.row());
  const V4ThemeColors colors = V4ThemeColors::of(qobject_cast<const QWidget*>(option.widget));
  // Has to be a named object: it lives until paint returns, past the restore() at the end, and so
  // spans the drawing of the whole row.
  const SwipePaintScope swipe(m_swipe, painter, option.rect, *row, colors);
  const bool selected = m_model->isSelected(*row);
  const std::optional<QDateTime> time = ConversationListModel::rowTime(*row);
  const bool showsKindBadge = row->kind != ConversationKind::friend_;
  const Layout layout = layoutFor(option.rect, row->unreadCount, time.has_value(), showsKindBadge);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Background: selection wins over pinning.
  if (selected) {
    QColor tint = colors.accent;
    tint.setAlphaF(isDark(colors) ? 0.18 : 0.12);
    painter->fillRect(option.rect, tint);
    painter->fillRect(QRectF(option.rect.left(), option.rect.top(), kBarWidth, option.rect.height()), colors.accent);
  } else if (row->isPinned) {
    QColor tint = colors.accent;
    tint.setAlphaF(isDark(colors) ? 0.08 : 0.05);
    painter->fillRect(option.rect, tint);
  } else if (option.state & QStyle::State_MouseOver) {
    QColor hover = colors.primaryText;
    hover.setAlphaF(0.04);
    painter->fillRect(option.rect, hover);
  }

  // Avatar: the row's picture or placeholder; a group's composite of its members.
  m_avatars->paint(*painter, layout.avatar, *row,
                   row->kind == ConversationKind::group ? m_model->groupAvatarItems(*row) : QList<GroupAvatarItem>());

  // Null when nothing is unread. The badge is drawn after the avatar because the two overlap.
  if (!layout.badge.isNull()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(fixed_colors::kAccentBlue));
    painter->drawEllipse(layout.badge);
    painter->setPen(colors.pageBackground);
    painter->setBrush(Qt::NoBrush);
    // A ring in the page colour, 1 outside the circle on each side (22 across for a badge of 20),
    // sets the badge off from the avatar.
    painter->drawEllipse(layout.badge.adjusted(-1, -1, 1, 1));
    painter->setFont(kitFont(11, QFont::DemiBold));
    painter->setPen(QColor::fromRgba(fixed_colors::kOnAccentBlue));
    painter->drawText(layout.badge, Qt::AlignCenter | Qt::TextSingleLine, AppVisual::unreadText(row->unreadCount));
  }

  // Title.
  const QFont titleFont = kitFont(16, QFont::DemiBold);
  painter->setFont(titleFont);
  painter->setPen(colors.primaryText);
  QString title = row->title;
  // Works on a copy of the title; a line break becomes a space so that measuring, eliding and
  // drawing deal with one line.
  title.replace(QLatin1Char('\n'), QLatin1Char(' '));
  painter->drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, layout.title.width()));

  // Preview, draft or mention.
  const QFont previewFont = kitFont(14);
  painter->setFont(previewFont);
  const QFontMetricsF metrics(previewFont);
  QRectF previewBox = layout.preview;
  const std::optional<QString> draft = m_model->draftFor(*row);
  QString text;
  // A draft of nothing but whitespace counts as no draft. A real one replaces both the preview and
  // the mention prefix.
  if (draft && !draft->trimmed().isEmpty()) {
    constexpr double kIcon = 14;
    paintIconGlyph(*painter, QRectF(previewBox.left(), previewBox.center().y() - kIcon / 2, kIcon, kIcon),
                   glyphs::edit(), colors.danger);
    previewBox.setLeft(previewBox.left() + kIcon + 4);
    text = *draft;
    painter->setPen(colors.danger);
  } else {
    text = row->previewText();
    if (row->isMentionedMe) {
      const QString prefix = QStringLiteral("[有人@我] ");
      painter->setPen(colors.danger);
      painter->drawText(previewBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        metrics.elidedText(prefix, Qt::ElideRight, previewBox.width()));
      // Moves by the full width of the prefix even if it was elided. In a narrow row the box can
      // then have a negative width, and the check before drawing drops the preview text.
      previewBox.setLeft(previewBox.left() + metrics.horizontalAdvance(prefix));
    }
    painter->setPen(colors.secondaryText);
  }
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (previewBox.width() > 0) {
    painter->drawText(previewBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(text, Qt::ElideRight, previewBox.width()));
  }

  // Meta column.
  if (time) {
    painter->setFont(kitFont(12));
    painter->setPen(colors.tertiaryText);
    // The label is computed against the clock at paint time, so it is renewed when the row is
    // repainted.
    painter->drawText(layout.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      chatTimeLabel(*time, localNow()));
  }
  if (showsKindBadge) {
    // Friend chats never get here; any kind other than agentPrivate takes the group picture.
    ConversationBadgeIcon::paint(*painter, layout.kindBadge,
                                 row->kind == ConversationKind::agentPrivate ? kAgentBadge : kGroupBadge);
  }
  painter->restore();
}

}  // namespace tovan
