/*
 * Measures and paints the notice rows of the list. Size and painting both start from the notice at
 * the index's row in the model and let NoticeRowLayout place the parts. Painting goes from back to
 * front: the strip uncovered by a drag, the hover tint, the icon, the texts, the buttons or
 * handled text, the chip and the divider. The drag's id and offset are members that painting only
 * reads.
 */
#include "app/src/home/notice_tile_delegate.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "app/src/home/notice_list_model.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// Draws the text wrapped into the box, the last line elided when it does not fit.
void drawWrapped(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, int maxLines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(font);
  layout.beginLayout();
  qreal y = 0;
  QList<QTextLine> lines;
  for (int i = 0; i < maxLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the next line is created, because it decides where that line
    // begins.
    line.setLineWidth(box.width());
    line.setPosition(QPointF(0, y));
    y += metrics.lineSpacing();
    lines.append(line);
  }
  // Tries for one line beyond the limit, while the layout is still open, to learn whether text is
  // left over.
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  painter.setFont(font);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QTextLine& line = lines.at(i);
    const QPointF at(box.left(), box.top() + i * metrics.lineSpacing());
    if (i == lines.size() - 1 && more) {
      // Takes everything from the start of the last line, not just what was wrapped into it, so
      // the elision has the remaining text to shorten and ends in an ellipsis.
      const QString rest = text.mid(line.textStart());
      painter.drawText(QRectF(at, QSizeF(box.width(), metrics.lineSpacing())), Qt::AlignLeft | Qt::AlignTop,
                       metrics.elidedText(rest, Qt::ElideRight, box.width()));
    } else {
      line.draw(&painter, at);
    }
  }
}

IconGlyph iconOf(NoticeType type) {
  switch (type) {
    case NoticeType::friendRequest: return IconGlyph{QStringLiteral("assets/images/contact_menu/add_friend.svg")};
    case NoticeType::groupInvitation:
    case NoticeType::agentGroupInvitation: return glyphs::groupAdd();
    case NoticeType::agentAccessRequest:
    case NoticeType::agentPermissionScopeAlert:
      return IconGlyph{QStringLiteral("assets/images/contact_menu/add_agent.svg")};
    case NoticeType::error: return glyphs::errorOutline();
    default: return glyphs::chatBubble();
  }
}

}  // namespace

NoticeTileDelegate::NoticeTileDelegate(NoticeListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QSize NoticeTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Notice* notice = m_model->noticeAt(index.row());
  if (!notice) return {option.rect.width(), 0};
  // Without a width in the option there is nothing to wrap against, so 360 is assumed.
  const int width = option.rect.width() > 0 ? option.rect.width() : 360;
  // The 100 has no effect, since the layout reads only the left, top and right of the row.
  // Rounding up keeps a height of 90.3 from losing its last part: it becomes 91.
  return {width, static_cast<int>(std::ceil(NoticeRowLayout::of(*notice, QRect(0, 0, width, 100)).height))};
}

void NoticeTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Notice* notice = m_model->noticeAt(index.row());
  if (!notice) return;
  const V4ThemeColors colors = V4ThemeColors::of(option.widget);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QRect row = option.rect;
  // Only a drag to the left, with a negative offset, uncovers the delete strip, and only on the
  // row whose notice is being dragged.
  if (notice->id == m_dragId && m_dragOffset < 0) {
    painter->fillRect(row, colors.danger);
    const QRectF bin(row.right() - 44, row.center().y() - 11, 22, 22);
    paintIconGlyph(*painter, bin, glyphs::deleteOutline(), colors.pageBackground);
    // Moves the row before anything is laid out, so texts, buttons and chip travel with it. At an
    // offset of -60, the page colour then covers all of the red but the last 60 pixels on the
    // right.
    row.translate(static_cast<int>(m_dragOffset), 0);
    painter->fillRect(row, colors.pageBackground);
  }
  if (option.state.testFlag(QStyle::State_MouseOver) || option.state.testFlag(QStyle::State_HasFocus)) {
    QColor hover = colors.accentSoft;
    // Halves the alpha the theme colour already has instead of setting a fixed one.
    hover.setAlphaF(hover.alphaF() * 0.5);
    painter->fillRect(row, hover);
  }
  const NoticeRowLayout layout = NoticeRowLayout::of(*notice, row);

  QColor iconBack = colors.accent;
  iconBack.setAlphaF(0.12);
  painter->setPen(Qt::NoPen);
  painter->setBrush(iconBack);
  painter->drawRoundedRect(layout.icon, 10, 10);
  // An inset of 9 on each side leaves a glyph of 22 in the box of 40.
  paintIconGlyph(*painter, layout.icon.adjusted(9, 9, -9, -9), iconOf(notice->type), colors.accent);

  for (qsizetype i = 0; i < layout.lines.size(); ++i) {
    const QRectF box = layout.lineRects.value(i);
    // Blank lines have an empty rectangle in the layout and are skipped.
    if (box.isNull()) continue;
    const bool primary = i == 0;
    painter->setPen(primary ? colors.primaryText : colors.secondaryText);
    // The fonts and the limits of 2 and 4 lines repeat those in NoticeRowLayout::of. Change them
    // in both places, or the text no longer matches the height measured for it.
    drawWrapped(*painter, box, layout.lines.at(i),
                primary ? NoticeRowLayout::primaryFont() : NoticeRowLayout::secondaryFont(), primary ? 2 : 4);
  }
  const auto paintButton = [&](const QRectF& box, const QString& text, bool filled) {
    // The layout leaves the rectangle empty for an action that isn't offered, so both buttons can
    // be passed in unchecked.
    if (box.isNull()) return;
    QColor fill = colors.accent;
    fill.setAlphaF(notice->busy ? 0.08 : 0.16);
    painter->setBrush(filled ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter->setPen(filled ? Qt::NoPen : QPen(colors.border, 1));
    // The half pixel keeps the one pixel border inside the box, and a radius of 15, half the
    // button's height, rounds the ends fully.
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    painter->setFont(kitFont(13, QFont::Medium));
    // A busy notice keeps its buttons in place but greys their labels, whichever button was
    // pressed.
    painter->setPen(notice->busy ? colors.tertiaryText : (filled ? colors.accent : colors.primaryText));
    painter->drawText(box, Qt::AlignCenter, text);
  };
  if (layout.actionable) {
    paintButton(layout.accept, QStringLiteral("接受"), true);
    paintButton(layout.reject, QStringLiteral("拒绝"), false);
  } else if (layout.handledText) {
    painter->setFont(NoticeRowLayout::secondaryFont());
    painter->setPen(colors.tertiaryText);
    painter->drawText(layout.handled, Qt::AlignLeft | Qt::AlignVCenter, *layout.handledText);
  }

  // Tests in the same order as chipLabelOf, so colour and label agree: an unread notice is red
  // with "未读" even when it is handled.
  QColor chipColour = notice->unread ? colors.danger : (notice->handled ? colors.success : colors.tertiaryText);
  QColor chipFill = chipColour;
  chipFill.setAlphaF(0.12);
  painter->setPen(Qt::NoPen);
  painter->setBrush(chipFill);
  painter->drawRoundedRect(layout.chip, 12, 12);
  painter->setPen(chipColour);
  painter->setFont(kitFont(12, QFont::Medium));
  painter->drawText(layout.chip, Qt::AlignCenter, NoticeRowLayout::chipLabelOf(*notice));

  // The divider, indented past the icons, below every row but the last.
  if (index.row() < m_model->rowCount() - 1) {
    // Starts where the texts start, 12 past the icon, and is drawn from the moved row, so it
    // follows a drag.
    painter->fillRect(QRectF(layout.icon.right() + 12, row.bottom(), row.right() - layout.icon.right() - 12, 1),
                      colors.hairline);
  }
  // Pairs with the save above; the early return for a missing notice comes before that save, so
  // the two stay balanced.
  painter->restore();
}

}  // namespace tovan
