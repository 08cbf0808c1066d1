/*
 * Shows the people and agents who can be added to a group as rows with an avatar, a name, an
 * optional subtitle and a check box. The model holds the candidates and the set of selected ids,
 * the delegate measures and paints from it, and the view turns clicks and keys into a toggled
 * signal. That signal is only a request: a box changes once setSelectedIds brings the new set. Row
 * height depends on the width, because a subtitle takes up to two lines, so measuring and painting
 * must count lines alike.
 */
#include "features/chat/presentation/groups/group_candidate_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "features/chat/presentation/groups/group_screen_painting.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kAvatar = 40;
constexpr int kHorizontal = 16;
constexpr int kBox = 20;
constexpr double kSubtitleLine = 18;

QFont nameFont() { return kitFont(15, QFont::Medium); }
QFont subtitleFont() { return kitFont(13); }
QFont chipFont() { return kitFont(11, QFont::Medium); }

}  // namespace

// The selected ids are kept across the reset, so a candidate that is also in the new list stays
// checked.
void GroupCandidateListModel::setCandidates(QList<GroupAddMemberCandidate> candidates) {
  beginResetModel();
  m_candidates = std::move(candidates);
  endResetModel();
}

void GroupCandidateListModel::setSelectedIds(const QStringList& ids) {
  // Compared as sets, so order and repeats do not matter: a, b, a equals an earlier b, a and
  // causes no repaint.
  const QSet<QString> next(ids.begin(), ids.end());
  if (next == m_selected) return;
  m_selected = next;
  // With no rows the last index would be row -1, which is invalid, so nothing is announced.
  if (!m_candidates.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

int GroupCandidateListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_candidates.size());
}

QVariant GroupCandidateListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_candidates.size()) return {};
  const GroupAddMemberCandidate& candidate = m_candidates.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return candidate.name;
    case CandidateIdRole: return candidate.id;
    case SelectedRole: return m_selected.contains(candidate.id);
    default: return {};
  }
}

// The view must be a GroupCandidateListView or null, because paint() casts it to that type without
// a check.
GroupCandidateDelegate::GroupCandidateDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

// Answers 0 for a blank subtitle, 1 when it fits the width and 2 otherwise; longer text is elided
// on the second line, so no row grows beyond that.
int GroupCandidateDelegate::subtitleLines(const QString& subtitle, int width) {
  if (subtitle.trimmed().isEmpty()) return 0;
  const QFontMetrics metrics(subtitleFont());
  return metrics.horizontalAdvance(subtitle) > width ? 2 : 1;
}

GroupCandidateDelegate::Layout GroupCandidateDelegate::layout(const QRect& rect, const GroupAddMemberCandidate& c,
                                                              int lines) {
  // Rectangles left unset stay null, which is how paint() knows that a row has no chip or no
  // subtitle.
  Layout out;
  const double left = rect.left() + kHorizontal;
  out.avatar = QRectF(left, rect.top() + (rect.height() - kAvatar) / 2.0, kAvatar, kAvatar);
  out.box = QRectF(rect.right() - kHorizontal - kBox, rect.top() + (rect.height() - kBox) / 2.0, kBox, kBox);
  // For a row starting at x 0 the avatar spans 16 to 56, so text begins at 72, the same inset the
  // divider uses.
  const double textLeft = out.avatar.right() + 16;
  const double textRight = out.box.left() - 12;
  const QFontMetricsF nameMetrics(nameFont());
  const double nameHeight = nameMetrics.height();
  // Name and subtitle are centred as one block. With a name 20 high and one subtitle line that is
  // 20 + 2 + 18 = 40, as tall as the avatar.
  const double textHeight = nameHeight + (lines > 0 ? 2 + lines * kSubtitleLine : 0);
  const double top = rect.top() + (rect.height() - textHeight) / 2.0;
  double chipWidth = 0;
  if (c.isAgent) chipWidth = QFontMetricsF(chipFont()).horizontalAdvance(QStringLiteral("智能体")) + 10;
  // Room for the chip and its gap is taken off first, so a long name is shortened and the chip
  // stays visible. With 239 px of text width and a chip 43 wide, the name gets 239 - 49 = 190. The
  // lower bound of 0 covers very narrow rows.
  const double nameRoom = std::max(0.0, textRight - textLeft - (chipWidth > 0 ? chipWidth + 6 : 0));
  // The extra pixel keeps a name that just fits from being elided through rounding.
  const double nameWidth = std::min(nameRoom, nameMetrics.horizontalAdvance(c.name) + 1);
  out.name = QRectF(textLeft, top, nameWidth, nameHeight);
  if (chipWidth > 0) out.chip = QRectF(out.name.right() + 6, top + (nameHeight - 18) / 2.0, chipWidth, 18);
  if (lines > 0) out.subtitle = QRectF(textLeft, out.name.bottom() + 2, textRight - textLeft, lines * kSubtitleLine);
  return out;
}

QSize GroupCandidateDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const GroupCandidateListModel*>(index.model());
  const int width = m_view ? m_view->viewport()->width() : option.rect.width();
  int lines = 1;
  if (model) {
    const GroupAddMemberCandidate& c = model->candidateAt(index.row());
    // The text width is what padding, avatar, box and gaps leave: 360 - 32 - 40 - 16 - 20 - 12 =
    // 240. paint() subtracts the same sum; if the two differed, a subtitle could be painted on
    // more lines than the row has height for.
    lines = subtitleLines(c.subtitle, width - kHorizontal * 2 - kAvatar - 16 - kBox - 12);
  }
  const int textHeight =
      QFontMetrics(nameFont()).height() + (lines > 0 ? 2 + lines * static_cast<int>(kSubtitleLine) : 0);
  // The avatar sets the minimum. With a name 20 high, no subtitle or one line gives 40 + 24 = 64,
  // and two lines give 58 + 24 = 82.
  return QSize(width, std::max(kAvatar, textHeight) + 8 + 16);
}

void GroupCandidateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto* model = qobject_cast<const GroupCandidateListModel*>(index.model());
  if (!model) return;
  const GroupAddMemberCandidate& c = model->candidateAt(index.row());
  const bool selected = model->isSelected(index.row());
  const bool enabled = !m_view || static_cast<const GroupCandidateListView*>(m_view)->isInteractive();
  const V4ThemeColors colors = V4ThemeColors::of(m_view);
  const QRect rect = option.rect;
  const int lines = subtitleLines(c.subtitle, rect.width() - kHorizontal * 2 - kAvatar - 16 - kBox - 12);
  const Layout l = layout(rect, c, lines);

  // The painter is shared with the other rows, so pen, brush, font and render hint are put back at
  // the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (option.state & QStyle::State_MouseOver && enabled) painter->fillRect(rect, withOpacity(colors.primaryText, 0.03));
  group_painting::paintAvatar(*painter, l.avatar, c.avatarUrl,
                              c.isAgent ? std::nullopt : std::optional<QString>(group_painting::kDefaultUserAvatar),
                              c.avatarIndex, c.isAgent, m_view ? m_view->viewport() : nullptr);

  painter->setFont(nameFont());
  painter->setPen(colors.primaryText);
  painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(nameFont()).elidedText(c.name, Qt::ElideRight, l.name.width()));
  if (!l.chip.isNull()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(colors.accent, 0.12));
    painter->drawRoundedRect(l.chip, 6, 6);
    painter->setFont(chipFont());
    painter->setPen(colors.accent);
    painter->drawText(l.chip, Qt::AlignCenter, QStringLiteral("智能体"));
  }
  if (!l.subtitle.isNull()) {
    painter->setFont(subtitleFont());
    painter->setPen(colors.secondaryText);
    const QFontMetricsF metrics(subtitleFont());
    if (lines == 1) {
      painter->drawText(l.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(c.subtitle, Qt::ElideRight, l.subtitle.width()));
    } else {
      // First line as much as fits, the rest elided on the second.
      QTextLayout text(c.subtitle, subtitleFont());
      // setLineWidth() does the breaking, and textLength() then tells how many characters the
      // first line took. If that is 18 of 30, head gets 18 and tail the other 12, with none lost
      // or repeated.
      text.beginLayout();
      QTextLine first = text.createLine();
      first.setLineWidth(l.subtitle.width());
      text.endLayout();
      const QString head = c.subtitle.left(first.textLength());
      const QString tail = metrics.elidedText(c.subtitle.mid(first.textLength()), Qt::ElideRight, l.subtitle.width());
      painter->drawText(QRectF(l.subtitle.left(), l.subtitle.top(), l.subtitle.width(), kSubtitleLine),
                        Qt::AlignLeft | Qt::AlignVCenter, head);
      painter->drawText(QRectF(l.subtitle.left(), l.subtitle.top() + kSubtitleLine, l.subtitle.width(), kSubtitleLine),
                        Qt::AlignLeft | Qt::AlignVCenter, tail);
    }
  }
  // Check box.
  const QColor accent = colors.accent;
  // The 1.6 px outline reaches 0.8 px beyond its path, so an inset of 1 keeps it inside the 20 px
  // box.
  const QRectF box = l.box.adjusted(1, 1, -1, -1);
  if (selected) {
    painter->setPen(Qt::NoPen);
    // A list that is not interactive keeps its check marks but fades the boxes to 45 percent.
    painter->setBrush(enabled ? accent : withOpacity(accent, 0.45));
    painter->drawRoundedRect(box, 4, 4);
    group_painting::paintLineIcon(*painter, box, group_painting::LineIcon::check, colors.onAccent, 2.0);
  } else {
    painter->setPen(QPen(enabled ? colors.secondaryText : withOpacity(colors.secondaryText, 0.45), 1.6));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(box, 4, 4);
  }
  // Divider under every row but the last.
  if (index.row() + 1 < model->rowCount()) {
    painter->setPen(QPen(colors.hairline, 1));
    // The half pixel centres the 1 px line on the row's last pixel line, so it stays within this
    // row's own area.
    painter->drawLine(QPointF(rect.left() + 72, rect.bottom() + 0.5), QPointF(rect.right(), rect.bottom() + 0.5));
  }
  painter->restore();
}

GroupCandidateListView::GroupCandidateListView(QWidget* parent)
    : QListView(parent), m_model(new GroupCandidateListModel(this)) {
  setObjectName(QStringLiteral("groupCandidateList"));
  setModel(m_model);
  setItemDelegate(new GroupCandidateDelegate(this));
  setFrameShape(QFrame::NoFrame);
  // Qt's own selection is off because the checked state lives in the model as ids, apart from the
  // current row that the keyboard uses.
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  // Heights differ with the number of subtitle lines, so each row has to be measured on its own.
  setUniformItemSizes(false);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
  followAppearance(this, [this] {
    // Row heights come from font metrics, so the rows are laid out again as well as repainted.
    scheduleDelayedItemsLayout();
    viewport()->update();
  });
}

void GroupCandidateListView::setInteractive(bool interactive) {
  if (m_interactive == interactive) return;
  m_interactive = interactive;
  // Only colours depend on this flag, so a repaint is enough and no new layout is needed.
  viewport()->update();
}

// The rectangle is in viewport coordinates and may lie outside the visible part when the row is
// scrolled away. An unknown id gives an empty one.
QRect GroupCandidateListView::rowRect(const QString& candidateId) const {
  for (int row = 0; row < m_model->rowCount(); ++row) {
    if (m_model->candidateAt(row).id == candidateId) return visualRect(m_model->index(row));
  }
  return {};
}

// Clicks and keys both come through here, so this one test blocks them while the list is not
// interactive. The signal carries the state asked for: true for a row that is unchecked now.
void GroupCandidateListView::toggleRow(int row) {
  if (!m_interactive || row < 0 || row >= m_model->rowCount()) return;
  Q_EMIT toggled(m_model->candidateAt(row).id, !m_model->isSelected(row));
}

void GroupCandidateListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) toggleRow(index.row());
  }
  QListView::mouseReleaseEvent(event);
}

void GroupCandidateListView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      currentIndex().isValid()) {
    toggleRow(currentIndex().row());
    // The key is used up here and not passed to the base class. Without a current row it goes on
    // to QListView like the other keys.
    return;
  }
  QListView::keyPressEvent(event);
}

void GroupCandidateListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // A new width can change the line count: a subtitle 230 px wide fits the 240 px of a 360 px
  // view, but needs two lines at 300, where 180 are left.
  scheduleDelayedItemsLayout();
}

}  // namespace tovan
