/*
 * Turns a list of search hits into a scrolling list that paints its own rows and keeps the
 * reader's place while hits come and go. setRows first tries an update by key; signals before and
 * after it let the view note its top row and scroll that row back to the same offset. When keys
 * cannot be used, the model repaints, appends or resets instead. The delegate measures and paints
 * with the same constants and the same text rules, so sizeHint and paint have to be changed
 * together. A click or Enter hands the row number to one callback.
 */
#include "features/chat/presentation/search/local_search_result_list.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QTextLayout>

#include "features/chat/presentation/timeline/conversation_load_more_boundary.h"
#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr double kResultTitlePx = 16;
constexpr double kResultSubtitlePx = 14;
// Line height as a multiple of the text size, rounded up by its users: 16 px gives ceil(22.4) = 23
// and 14 px gives ceil(19.6) = 20 where kitTextPx leaves the size as it is.
constexpr double kResultLineFactor = 1.4;
constexpr double kResultVerticalPadding = 12;
constexpr double kResultGap = 12;
constexpr double kResultChevron = 18;

// Up to two lines of the text in the width, the second elided.
QStringList wrapResultSubtitle(const QString& text, const QFont& font, double width) {
  // Line breaks become spaces one for one, so measuring and wrapping both see a single paragraph.
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QFontMetricsF metrics(font);
  if (width <= 0) return {};
  if (metrics.horizontalAdvance(flat) <= width) return {flat};
  // The text layout is used only to find where the first line ends; the remainder is shortened by
  // the font metrics below.
  QTextLayout layout(flat, font);
  QTextOption option;
  // A word wider than the row, such as a long address, is broken inside, so the first line still
  // fits the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine first = layout.createLine();
  first.setLineWidth(width);
  const int firstLength = first.textLength();
  layout.endLayout();
  const QString line1 = flat.left(firstLength).trimmed();
  const QString rest = flat.mid(firstLength).trimmed();
  // Nothing is left over when only trailing spaces ran past the first line.
  if (rest.isEmpty()) return {line1};
  return {line1, metrics.elidedText(rest, Qt::ElideRight, width)};
}

}  // namespace

// A valid parent is a row, and rows of a flat list have no children.
int LocalSearchResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LocalSearchResultModel::data(const QModelIndex& index, int role) const {
  const LocalSearchResultRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row->title;
    case Qt::AccessibleTextRole: return QString(row->title + QLatin1Char(' ') + row->subtitle);
    case SubtitleRole: return row->subtitle;
    default: return {};
  }
}

const LocalSearchResultRow* LocalSearchResultModel::rowAt(int row) const {
  // The pointer leads into m_rows, so it holds only until the rows next change; a row out of range
  // gives null.
  return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

namespace {

// The keys of the rows in order, or none when a row has no key or two share one.
std::optional<QStringList> uniqueRowKeys(const QList<LocalSearchResultRow>& rows) {
  QStringList keys;
  QSet<QString> seen;
  keys.reserve(rows.size());
  for (const LocalSearchResultRow& row : rows) {
    // A single blank or repeated key rules out the update by key for the whole list, since a row
    // could not be matched with certainty.
    if (row.key.isEmpty() || seen.contains(row.key)) return std::nullopt;
    seen.insert(row.key);
    keys.append(row.key);
  }
  return keys;
}

}  // namespace

// Changes the old rows into the new ones by key, or returns false with nothing touched so that
// setRows can fall back. For example, old A B C D and new B X D share B D in the same order: C and
// A are removed, then X goes in at position 1. Old A B and new B A share both rows in another
// order, so the answer is false.
bool LocalSearchResultModel::updateRowsByKey(QList<LocalSearchResultRow>& rows) {
  const std::optional<QStringList> oldKeys = uniqueRowKeys(m_rows);
  const std::optional<QStringList> newKeys = uniqueRowKeys(rows);
  if (!oldKeys || !newKeys) return false;
  const QSet<QString> oldSet(oldKeys->cbegin(), oldKeys->cend());
  const QSet<QString> newSet(newKeys->cbegin(), newKeys->cend());
  // Rows that stay must keep their order; otherwise the list is rebuilt.
  QStringList staying;
  for (const QString& key : *oldKeys) {
    if (newSet.contains(key)) staying.append(key);
  }
  QStringList arriving;
  for (const QString& key : *newKeys) {
    if (oldSet.contains(key)) arriving.append(key);
  }
  // Nothing in common (another query, or the first rows): the list starts afresh at the top.
  if (staying != arriving || staying.isEmpty()) return false;
  // Sent while the old rows are still in place, because the view has to read their positions. Each
  // refusal returns above this point, so this signal is followed by its partner at the end.
  Q_EMIT rowsAboutToBeUpdatedInPlace();
  // Going from the back keeps the positions still to be visited correct after each removal.
  for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
    if (newSet.contains(m_rows.at(i).key)) continue;
    beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    m_rows.removeAt(i);
    endRemoveRows();
  }
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i < m_rows.size() && m_rows.at(i).key == rows.at(i).key) {
      // The same key can carry a new title, subtitle or picture, so the row is overwritten; the
      // dataChanged after the loop announces it.
      m_rows[i] = rows.at(i);
      continue;
    }
    // The new rows up to the next row that stays go in at once.
    qsizetype end = i + 1;
    while (end < rows.size() && !(i < m_rows.size() && rows.at(end).key == m_rows.at(i).key)) ++end;
    // Qt wants the first and last position the new rows will have, before they are stored. With A
    // staying and A X Y new, i is 1 and end is 3, so 1 to 2 is announced as one insertion.
    beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
    for (qsizetype j = i; j < end; ++j) m_rows.insert(j, rows.at(j));
    endInsertRows();
    // The loop's own increment then lands on end, the staying row that stopped the run, or past
    // the last row.
    i = end - 1;
  }
  // One signal covers the whole list, as the loop does not record which of the kept rows really
  // differ.
  if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size() - 1)));
  Q_EMIT rowsUpdatedInPlace();
  return true;
}

void LocalSearchResultModel::setRows(QList<LocalSearchResultRow> rows) {
  // Rows known by key are removed and inserted one by one, so the list keeps its scroll position when hits
  // arrive or leave.
  if (updateRowsByKey(rows)) return;
  const qsizetype old = m_rows.size();
  // A shorter list can never continue the old one and ends in a reset. An empty old list counts as
  // a match, so its first rows are inserted rather than reset.
  bool prefix = rows.size() >= old;
  for (qsizetype i = 0; prefix && i < old; ++i) {
    // Only the texts are compared, so an equally long list in which just the pictures changed
    // takes the repaint path below.
    prefix = rows.at(i).title == m_rows.at(i).title && rows.at(i).subtitle == m_rows.at(i).subtitle;
  }
  if (prefix && rows.size() == old) {
    // The same rows again (a snapshot that changed nothing shown): repaint, keep the scroll position.
    m_rows = std::move(rows);
    if (old > 0) Q_EMIT dataChanged(index(0), index(static_cast<int>(old - 1)));
    return;
  }
  if (prefix) {
    beginInsertRows({}, static_cast<int>(old), static_cast<int>(rows.size() - 1));
    m_rows = std::move(rows);
    endInsertRows();
    return;
  }
  // The remaining case, another set of rows: views drop their selection and start over.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

// The height depends on the width through the number of subtitle lines. With text sizes unscaled,
// two lines give 23 + 2 + 40 + 24 = 89, one gives 69, and a row without a subtitle is held at 42 +
// 24 = 66 by the leading element.
QSize LocalSearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const double title = std::ceil(kitTextPx(kResultTitlePx) * kResultLineFactor);
  const double line = std::ceil(kitTextPx(kResultSubtitlePx) * kResultLineFactor);
  const QString subtitle = index.data(LocalSearchResultModel::SubtitleRole).toString();
  int lines = subtitle.isEmpty() ? 0 : 1;
  // The option may come without a rectangle, in which case the view's own width stands in.
  const int width = option.rect.width() > 0 ? option.rect.width() : (option.widget ? option.widget->width() : 0);
  // Room for the leading element and the chevron is taken off even for rows without them, so the
  // width is never larger than the one paint uses for the same row width. At 400 px this leaves
  // 288.
  const double textWidth = width - 2 * kHorizontalPadding - kLeadingSize - kResultGap - kResultChevron - 8;
  if (lines && textWidth > 0 && QFontMetricsF(kitFont(kResultSubtitlePx)).horizontalAdvance(subtitle) > textWidth)
    lines = 2;
  const double height = std::max<double>(kLeadingSize, title + 2 + lines * line) + 2 * kResultVerticalPadding;
  return QSize(width, static_cast<int>(std::ceil(height)));
}

void LocalSearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // The row struct holds more than the roles offer, so it is read from the model directly; over a
  // proxy model this cast fails and nothing is drawn.
  const auto* model = qobject_cast<const LocalSearchResultModel*>(index.model());
  const LocalSearchResultRow* row = model ? model->rowAt(index.row()) : nullptr;
  if (!row) return;
  const V4ThemeColors colors = V4ThemeColors::of(option.widget);
  const QRectF box(option.rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
    QColor hover = colors.primaryText;
    // The stronger tint marks the selected row of a focused list; hovering, or a selection without
    // focus, gets the weaker one.
    hover.setAlphaF((option.state & QStyle::State_Selected) && (option.state & QStyle::State_HasFocus) ? 0.07 : 0.04);
    painter->fillRect(box, hover);
  }

  // Moves on to 16 + 42 + 12 = 70 px when there is a leading element; without one the text starts
  // at the padding.
  double textLeft = box.left() + kHorizontalPadding;
  const LocalSearchLeading& leading = row->leading;
  if (leading.kind != LocalSearchLeading::Kind::none) {
    // Pinned to the top padding and not centred, so in a taller row it stays level with the row's
    // upper part.
    const QRectF slot(textLeft, box.top() + kResultVerticalPadding, kLeadingSize, kLeadingSize);
    if (leading.kind == LocalSearchLeading::Kind::avatar) {
      QPainterPath clip;
      if (leading.circle) {
        clip.addEllipse(slot);
      } else {
        clip.addRoundedRect(slot, 12, 12);
      }
      // The inner save and restore keep the clip to the picture; without them the text would be
      // cut off too.
      painter->save();
      painter->setClipPath(clip);
      const QString url = leading.avatarUrl.trimmed();
      QImage image;
      if (url.startsWith(QLatin1String("assets/"))) {
        image = AvatarImageLoad::assetImage(url);
      } else if (!url.isEmpty()) {
        image = NetworkImageCache::instance().cached(QUrl(url));
      }
      // The fallback asset serves only a blank address. A filled address that yields no image goes
      // on to the placeholder.
      if (image.isNull() && url.isEmpty() && !leading.fallbackAvatarUrl.isEmpty()) {
        image = AvatarImageLoad::assetImage(leading.fallbackAvatarUrl);
      }
      if (!image.isNull()) {
        avatar_painting::paintCover(*painter, slot, image);
      } else {
        avatar_painting::paintPlaceholder(*painter, slot, leading.avatarIndex);
      }
      painter->restore();
    } else {
      constexpr double kBadge = 22;
      const QRectF icon(slot.center().x() - kBadge / 2, slot.center().y() - kBadge / 2, kBadge, kBadge);
      if (leading.kind == LocalSearchLeading::Kind::badge) {
        ConversationBadgeIcon::paint(*painter, icon, leading.badgeAsset);
      } else {
        paintIconGlyph(*painter, icon, leading.glyph,
                       leading.glyphColor.isValid() ? leading.glyphColor : colors.accent);
      }
    }
    textLeft = slot.right() + kResultGap;
  }
  const double right = box.right() - kHorizontalPadding - (row->chevron ? kResultChevron + 8 : 0);
  const double width = std::max(0.0, right - textLeft);
  const QFont titleFont = kitFont(kResultTitlePx);
  const QFont subtitleFont = kitFont(kResultSubtitlePx);
  const double titleHeight = std::ceil(kitTextPx(kResultTitlePx) * kResultLineFactor);
  const double lineHeight = std::ceil(kitTextPx(kResultSubtitlePx) * kResultLineFactor);
  const QStringList lines =
      row->subtitle.isEmpty() ? QStringList() : wrapResultSubtitle(row->subtitle, subtitleFont, width);
  const double textHeight = titleHeight + (lines.isEmpty() ? 0 : 2 + lines.size() * lineHeight);
  // The text block is centred as a whole: 45 px of title and one subtitle line in a 69 px row
  // leave 12 px above it.
  double y = box.top() + (box.height() - textHeight) / 2;

  QString title = row->title;
  title.replace(QLatin1Char('\n'), QLatin1Char(' '));
  painter->setFont(titleFont);
  painter->setPen(colors.primaryText);
  painter->drawText(QRectF(textLeft, y, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, width));
  y += titleHeight + 2;
  painter->setFont(subtitleFont);
  painter->setPen(colors.secondaryText);
  for (const QString& line : lines) {
    painter->drawText(QRectF(textLeft, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      line);
    y += lineHeight;
  }
  if (row->chevron) {
    const QRectF chevron(box.right() - kHorizontalPadding - kResultChevron, box.center().y() - kResultChevron / 2,
                         kResultChevron, kResultChevron);
    paintIconGlyph(*painter, chevron, glyphs::chevronRight(), colors.secondaryText);
  }
  // Divider between rows, from the text's start.
  if (index.row() + 1 < index.model()->rowCount()) {
    // Without antialiasing the 1 px line stays sharp at fractional positions.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRectF(textLeft, box.bottom(), box.right() - textLeft, 1), colors.hairline);
  }
  painter->restore();
}

LocalSearchResultList::LocalSearchResultList(QWidget* parent)
    : QListView(parent), m_model(new LocalSearchResultModel(this)) {
  setModel(m_model);
  setItemDelegate(new LocalSearchResultDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar must count pixels, because restoreAnchor adds pixel distances to its value.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Row heights follow the width, so a resize has to lay the rows out again.
  setResizeMode(QListView::Adjust);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (m_onSelected && index.isValid()) m_onSelected(index.row());
  });
  // Model and view live in the same thread, so both slots run in the middle of updateRowsByKey, at
  // the moment the signals are sent.
  connect(m_model, &LocalSearchResultModel::rowsAboutToBeUpdatedInPlace, this, &LocalSearchResultList::rememberAnchor);
  connect(m_model, &LocalSearchResultModel::rowsUpdatedInPlace, this, &LocalSearchResultList::restoreAnchor);
}

void LocalSearchResultList::rememberAnchor() {
  m_anchor.reset();
  const QModelIndex top = indexAt(QPoint(1, 1));
  const LocalSearchResultRow* row = top.isValid() ? m_model->rowAt(top.row()) : nullptr;
  // A list resting at its very top keeps no anchor, so hits arriving above the first row come into
  // view.
  if (row && verticalScrollBar()->value() > 0) m_anchor = std::make_pair(row->key, visualRect(top).top());
}

void LocalSearchResultList::restoreAnchor() {
  // Taken and cleared in one step, so an anchor serves a single update.
  const std::optional<std::pair<QString, int>> anchor = std::exchange(m_anchor, std::nullopt);
  if (!anchor) return;
  // Item views put their layout off after row changes; it runs now because the sum below needs the
  // new positions and scroll range.
  doItemsLayout();
  // If the anchor row itself was removed, no key matches and the scroll value is left alone.
  for (int i = 0; i < m_model->rowCount(); ++i) {
    if (m_model->rowAt(i)->key != anchor->first) continue;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the distance the row has moved. A row at -10 that sits at 79 after an 89 px row
    // came in above it adds 89.
    bar->setValue(bar->value() + visualRect(m_model->index(i)).top() - anchor->second);
    return;
  }
}

void LocalSearchResultList::setLoadMore(std::function<void()> onLoadMore) {
  // A later call replaces the earlier boundary; deleting the initial null does nothing.
  delete m_loadMore;
  m_loadMore = new ConversationLoadMoreBoundary(this, std::move(onLoadMore), 240);
  m_loadMore->setLoading(false);
}

void LocalSearchResultList::setLoadMoreEnabled(bool enabled) {
  // Has no effect before setLoadMore has created the boundary.
  if (m_loadMore) m_loadMore->setEnabled(enabled);
}

void LocalSearchResultList::keyPressEvent(QKeyEvent* event) {
  // Without a current row the key goes on to the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    if (m_onSelected) m_onSelected(currentIndex().row());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace tovan
