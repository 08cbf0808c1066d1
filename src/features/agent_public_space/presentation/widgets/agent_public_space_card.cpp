/*
 * Supplies a list of agent cards and paints them as one continuous panel with the search matches
 * marked. While a further page loads, the model adds one progress row after the cards; it has no
 * card, and a null cardAt is how data, flags and paint recognize it. The delegate reads cards and
 * the query straight from its model by row number, so it must be used with indexes of that same
 * model. Network avatars are requested during painting: a placeholder is drawn first, and
 * imageReady reports the end of the load so that the view can repaint.
 */
#include "features/agent_public_space/presentation/widgets/agent_public_space_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <algorithm>

#include "core/async/detached.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

bool isBlankCardText(const QString& text) { return text.trimmed().isEmpty(); }

// A placeholder index that stays the same for a card id.
int placeholderIndexOf(const QString& id) { return static_cast<int>(qHash(id, 0x5EED) % 6); }

// Keeps each decoded image for the life of the program. A path that fails to load is stored as a
// null image and is not tried again. The static hash has no lock, so call this from the GUI thread
// alone.
QImage bundledImage(const QString& assetPath) {
  static QHash<QString, QImage> images;
  auto found = images.constFind(assetPath);
  if (found != images.constEnd()) return *found;
  QImage image(QStringLiteral(":/") + assetPath);
  images.insert(assetPath, image);
  return image;
}

}  // namespace

// Finds the matches from left to right, ignoring case, as pairs of start and length, not start and
// end. Matches do not overlap: "an" in "Banana" gives (1, 2) and (3, 2), while "aa" in "aaa" gives
// just (0, 2). A blank query gives no ranges.
QList<QPair<int, int>> agentSearchHighlightRanges(const QString& text, const QString& query) {
  QList<QPair<int, int>> ranges;
  const QString needle = query.trimmed();
  if (needle.isEmpty()) return ranges;
  qsizetype from = 0;
  while (from < text.size()) {
    const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
    if (at < 0) break;
    const qsizetype length = qMin(needle.size(), text.size() - at);
    ranges.append({static_cast<int>(at), static_cast<int>(length)});
    // Moves on by at least one character, which guarantees that the loop ends.
    from = at + qMax<qsizetype>(length, 1);
  }
  return ranges;
}

QString agentPublicCardAccessibleName(const AgentPublicCard& card) {
  const QString name = isBlankCardText(card.nickname) ? card.displayName.trimmed() : card.nickname.trimmed();
  return QStringLiteral("查看 ") + name + QStringLiteral(" 的公开资料");
}

// A list has no children, hence 0 for a valid parent. With 3 cards and a page loading there are 4
// rows, and row 3 is the progress row.
int AgentPublicSpaceListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(m_cards.size()) + (m_loadingMore ? 1 : 0);
}

QVariant AgentPublicSpaceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const AgentPublicCard* card = cardAt(index.row());
  // Answered before the null check, because this role has to work for both kinds of row.
  if (role == IsProgressRole) return card == nullptr;
  if (!card) return role == Qt::AccessibleTextRole ? QVariant(QStringLiteral("加载中")) : QVariant();
  switch (role) {
    case CardIdRole: return card->id;
    case Qt::DisplayRole: return isBlankCardText(card->nickname) ? card->displayName : card->nickname;
    case Qt::AccessibleTextRole: return agentPublicCardAccessibleName(*card);
    case Qt::ToolTipRole: return card->descriptionSummary.isEmpty() ? QVariant() : QVariant(card->descriptionSummary);
    default: return {};
  }
}

// Without flags the progress row can be neither selected nor reached with the keyboard.
Qt::ItemFlags AgentPublicSpaceListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !cardAt(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Null for the progress row and for any row out of range. The pointer leads into m_cards and holds
// until the next setCards, so do not store it.
const AgentPublicCard* AgentPublicSpaceListModel::cardAt(int row) const {
  return row >= 0 && row < m_cards.size() ? &m_cards[row] : nullptr;
}

void AgentPublicSpaceListModel::setQuery(const QString& query) {
  if (query == m_query) return;
  m_query = query;
  // The card data is the same, but the marked parts are painted from the query, so the card rows
  // must be repainted. An empty list is skipped because it has no last row to name.
  if (!m_cards.isEmpty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(m_cards.size()) - 1));
}

// Turns the new list into the smallest set of row changes. Going from 20 cards with a progress row
// to 40 with one removes row 20, inserts rows 20 to 39, refreshes row 19 and inserts row 40.
// Members change between the matching begin and end calls, since views expect rowCount to agree
// with these signals.
void AgentPublicSpaceListModel::setCards(const QList<AgentPublicCard>& cards, bool loadingMore) {
  if (cards == m_cards && loadingMore == m_loadingMore) return;
  // Appended pages keep the rows above (and so the scroll position).
  const bool appended = cards.size() >= m_cards.size() && std::equal(m_cards.begin(), m_cards.end(), cards.begin());
  // Taken when the list got shorter or an existing card differs. An empty old list counts as
  // appended, so the first page arrives as an insertion.
  if (!appended) {
    beginResetModel();
    m_cards = cards;
    m_loadingMore = loadingMore;
    endResetModel();
    return;
  }
  // The progress row goes first, because new cards are inserted exactly where it stands.
  if (m_loadingMore) {
    const int progressRow = static_cast<int>(m_cards.size());
    beginRemoveRows({}, progressRow, progressRow);
    m_loadingMore = false;
    endRemoveRows();
  }
  if (cards.size() > m_cards.size()) {
    // The previous last card gains its divider.
    const int previousLast = static_cast<int>(m_cards.size()) - 1;
    beginInsertRows({}, static_cast<int>(m_cards.size()), static_cast<int>(cards.size()) - 1);
    m_cards = cards;
    endInsertRows();
    if (previousLast >= 0) Q_EMIT dataChanged(index(previousLast), index(previousLast));
  }
  if (loadingMore) {
    const int progressRow = static_cast<int>(m_cards.size());
    beginInsertRows({}, progressRow, progressRow);
    m_loadingMore = true;
    endInsertRows();
  }
}

AgentPublicSpaceCardDelegate::AgentPublicSpaceCardDelegate(AgentPublicSpaceListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

// Adds up the same lines and gaps as total in paint, plus 24 for the margins; change the two
// together. If the fonts were 20 and 17 high, a full card would need 20 + 2 + 17 + 2 + 17 + 24 =
// 82.
QSize AgentPublicSpaceCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.data(AgentPublicSpaceListModel::IsProgressRole).toBool()) return {option.rect.width(), kProgressHeight};
  const AgentPublicCard* card = m_model->cardAt(index.row());
  int text = 0;
  if (card) {
    if (!isBlankCardText(card->nickname)) text += QFontMetrics(kitFont(15, QFont::Medium)).height() + 2;
    text += QFontMetrics(kitFont(13)).height();
    if (!card->descriptionSummary.isEmpty()) text += 2 + QFontMetrics(kitFont(13)).height();
  }
  return {option.rect.width(), qMax(kMinHeight, text + 24)};
}

// Takes a cached network image, a bundled one, or the fallback avatar for a blank URL. A URL that
// yields no source, and a network image that is not there yet or has failed, get the placeholder
// chosen by card id.
void AgentPublicSpaceCardDelegate::paintAvatar(QPainter& painter, const QRectF& box,
                                               const AgentPublicCard& card) const {
  QImage image;
  const std::optional<AvatarImageSource> source = avatarImageProviderForUrl(card.avatarUrl);
  if (source && source->kind == AvatarImageSource::Kind::network) {
    const QString key = source->url.toString();
    image = NetworkImageCache::instance().cached(source->url);
    // Painting happens often, so m_pending stops a second load of the same URL. m_failed stops a
    // retry, since a repaint after imageReady would otherwise start the failing load again and
    // again.
    if (image.isNull() && !m_failed.contains(key) && !m_pending.contains(key)) {
      // Marked before the coroutine is called, as it starts at once and may finish without
      // suspending; its remove would then come before the insert.
      m_pending.insert(key);
      const QPointer<const AgentPublicSpaceCardDelegate> self(this);
      // The lambda captures nothing and takes its data as parameters. Parameters are copied into
      // the coroutine frame, while captures would die with the temporary lambda at the end of this
      // statement.
      runDetached(
          [](QPointer<const AgentPublicSpaceCardDelegate> delegate, QUrl url, QString urlKey) -> QCoro::Task<void> {
            QCoro::Task<QImage> loading = NetworkImageCache::instance().load(url);
            const QImage loaded = co_await std::move(loading);
            if (!delegate) co_return;
            delegate->m_pending.remove(urlKey);
            if (loaded.isNull()) delegate->m_failed.insert(urlKey);
            // Emitted after a failure too. The cast is needed because painting is const and the
            // signal is not.
            Q_EMIT const_cast<AgentPublicSpaceCardDelegate*>(delegate.data())->imageReady();
          }(self, source->url, key),
          QStringLiteral("public agent avatar"));
    }
  } else if (source) {
    image = bundledImage(source->assetPath);
  } else if (isBlankCardText(card.avatarUrl)) {
    image = bundledImage(kFallbackAvatar);
  }
  QPainterPath clip;
  clip.addRoundedRect(box, 12, 12);
  painter.save();
  painter.setClipPath(clip);
  if (!image.isNull()) {
    avatar_painting::paintCover(painter, box, image);
  } else {
    avatar_painting::paintPlaceholder(painter, box, placeholderIndexOf(card.id));
  }
  painter.restore();
}

void AgentPublicSpaceCardDelegate::paintHighlighted(QPainter& painter, const QRect& box, const QString& text,
                                                    const QFont& font, const QColor& color) const {
  const V4ThemeColors colors = V4ThemeColors::of();
  const QFontMetrics metrics(font);
  const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
  painter.setFont(font);
  // Searched in the full text, so a match cut by the ellipsis is still marked up to the cut. If
  // "Weather bot" is shown as "Weather…", the query "weather b" gives (0, 9) and marks the first 7
  // characters.
  const QList<QPair<int, int>> ranges = agentSearchHighlightRanges(text, m_model->query());
  // The ranges of the full text that lie within the shown part (the ellipsis takes the rest).
  const bool elided = shown != text;
  const int visible = elided ? static_cast<int>(qMax<qsizetype>(0, shown.size() - 1)) : static_cast<int>(text.size());
  int x = box.left();
  int position = 0;
  // Drawing at a point needs the baseline, not the top. A box at 10 with height 20 and a font of
  // height 16 and ascent 12 gives 10 + 2 + 12 = 24.
  const int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
  auto drawPlain = [&](int from, int to) {
    if (to <= from) return;
    const QString part = shown.mid(from, to - from);
    painter.setPen(color);
    painter.drawText(x, baseline, part);
    x += metrics.horizontalAdvance(part);
  };
  for (const auto& [start, length] : ranges) {
    // The ranges ascend, so the ones after this lie in the hidden part as well.
    if (start >= visible) break;
    const int end = qMin(start + length, visible);
    drawPlain(position, start);
    const QString part = shown.mid(start, end - start);
    const int width = metrics.horizontalAdvance(part);
    painter.fillRect(QRect(x, box.top() + (box.height() - metrics.height()) / 2, width, metrics.height()),
                     colors.accentSoft);
    painter.setPen(colors.accent);
    painter.drawText(x, baseline, part);
    x += width;
    position = end;
  }
  // Draws what follows the last match, the ellipsis included.
  drawPlain(position, static_cast<int>(shown.size()));
}

void AgentPublicSpaceCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const V4ThemeColors colors = V4ThemeColors::of(option.widget);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  const int cards = m_model->cardCount();
  const AgentPublicCard* card = m_model->cardAt(index.row());
  if (!card) {
    // The next page is loading: three dots under the panel.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors.tertiaryText);
    const QPointF centre(row.center().x(), row.center().y() + 0.5);
    for (int i = -1; i <= 1; ++i) painter->drawEllipse(centre + QPointF(i * 12, 0), 3, 3);
    painter->restore();
    return;
  }
  // The continuous panel: rounded at the first card's top and the last card's bottom.
  const bool first = index.row() == 0;
  // Counted by cards and not by rows, so the panel closes above the progress row.
  const bool last = index.row() == cards - 1;
  QPainterPath panel;
  const QRectF box(row);
  const double r = kPanelRadius;
  panel.addRoundedRect(box, r, r);
  // This rectangle squares the top corners, and the next one the bottom corners. A single card
  // gets neither and stays round on all sides.
  if (!first) panel.addRect(box.adjusted(0, 0, 0, -r));
  if (!last) panel.addRect(box.adjusted(0, r, 0, 0));
  // The shapes overlap, and the default odd-even rule would leave holes there.
  panel.setFillRule(Qt::WindingFill);
  QColor surface = colors.panel;
  if (option.state & QStyle::State_MouseOver) surface = alphaBlend(withOpacity(colors.primaryText, 0.04), surface);
  if (option.state & QStyle::State_Selected) surface = alphaBlend(withOpacity(colors.accent, 0.08), surface);
  painter->fillPath(panel.simplified(), surface);
  if (!last)
    painter->fillRect(QRectF(row.left() + kDividerIndent, row.bottom(), row.width() - kDividerIndent, 1),
                      colors.hairline);
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(colors.accent, 1.5));
    painter->setBrush(Qt::NoBrush);
    // The inset keeps the whole 1.5 wide pen inside the row.
    painter->drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
  }

  const QRectF avatar(row.left() + 12, row.top() + (row.height() - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
  paintAvatar(*painter, avatar, *card);

  const int textLeft = row.left() + kDividerIndent;
  // Leaves room for the chevron, whose box starts 30 before the right edge, so a gap of 6 remains.
  const int textRight = row.right() - 36;
  const QFont nicknameFont = kitFont(15, QFont::Medium);
  const QFont secondaryFont = kitFont(13);
  const int nicknameHeight = QFontMetrics(nicknameFont).height();
  const int secondaryHeight = QFontMetrics(secondaryFont).height();
  const bool hasNickname = !isBlankCardText(card->nickname);
  const bool hasSummary = !card->descriptionSummary.isEmpty();
  const int total = (hasNickname ? nicknameHeight + 2 : 0) + secondaryHeight + (hasSummary ? 2 + secondaryHeight : 0);
  int y = row.top() + (row.height() - total) / 2;
  if (hasNickname) {
    paintHighlighted(*painter, QRect(textLeft, y, textRight - textLeft, nicknameHeight), card->nickname.trimmed(),
                     nicknameFont, colors.primaryText);
    y += nicknameHeight + 2;
  }
  paintHighlighted(*painter, QRect(textLeft, y, textRight - textLeft, secondaryHeight), card->displayName,
                   secondaryFont, colors.secondaryText);
  y += secondaryHeight + 2;
  if (hasSummary) {
    painter->setFont(secondaryFont);
    painter->setPen(colors.secondaryText);
    // Line breaks and runs of spaces are collapsed first, as the summary has a single line. It is
    // drawn without match marking.
    const QString summary =
        QFontMetrics(secondaryFont)
            .elidedText(card->descriptionSummary.simplified(), Qt::ElideRight, textRight - textLeft);
    painter->drawText(QRect(textLeft, y, textRight - textLeft, secondaryHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      summary);
  }
  paintIconGlyph(*painter, QRectF(row.right() - 30, row.center().y() - 9, 18, 18), glyphs::chevronRight(),
                 colors.tertiaryText);
  painter->restore();
}

}  // namespace tovan
