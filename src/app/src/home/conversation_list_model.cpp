/*
 * Holds its own copy of the home's conversation rows and, at each change signal, edits that copy
 * towards the new list before it announces the rows whose look differs. The look of a row is
 * condensed into a string kept in m_painted, written after a paint by notePainted and during a
 * comparison by sync. m_rows and m_painted are read by the same index, so whatever inserts,
 * removes, moves or resets one must do the same to the other. rowEdits only computes steps on ids;
 * sync applies them between Qt's begin and end calls.
 */
#include "app/src/home/conversation_list_model.h"

#include <QSet>
#include <algorithm>

#include "app/src/home/home_layout.h"
#include "app/src/home/home_screen_state.h"
#include "core/time/local_date_time.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"

namespace tovan {

ConversationListModel::ConversationListModel(HomeScreenState* home, QObject* parent)
    : QAbstractListModel(parent), m_home(home) {
  m_rows = m_home->conversations();
  // One null string per row: nothing is painted yet, so the first sync records states without
  // asking for repaints.
  m_painted = QStringList(m_rows.size());
  connect(m_home, &HomeScreenState::changed, this, &ConversationListModel::sync);
}

QString ConversationListModel::paintedState(const Conversation& row, const QDateTime& now) const {
  // Everything a row paints, read the way the delegate reads it (the last message without the others); the time
  // as its label's inputs (the minute, and whether it is today).
  const std::optional<QDateTime> time = rowTime(row);
  const std::optional<QString> draft = draftFor(row);
  // Keeps neighbouring fields apart: title "ab" with preview "c" must not give the same state as
  // "a" with "bc".
  const QChar separator(0x1f);
  const QString preview = row.previewText();
  QString state;
  state.reserve(row.title.size() + preview.size() + (draft ? draft->size() : 0) + 96);
  state += row.title;
  state += separator;
  state += preview;
  state += separator;
  // The leading mark tells an empty draft from no draft at all.
  if (draft) {
    state += QLatin1Char('d');
    state += *draft;
  }
  state += separator;
  // Selection is part of the state, so moving it repaints both the row that lost it and the row
  // that gained it.
  for (const int value : {row.unreadCount, int(row.isPinned), int(row.isMentionedMe), int(isSelected(row)),
                          int(row.kind), row.avatarIndex}) {
    state += QString::number(value);
    state += separator;
  }
  state += row.avatarUrl.value_or(QString());
  state += separator;
  // Times within one minute compare equal: 125000 ms and 179000 ms both give 2. The letter changes
  // once the date is no longer today, so an old row differs although its own time stayed the same.
  if (time) {
    state += QString::number(time->toMSecsSinceEpoch() / 60000);
    state += time->date() == now.date() ? QLatin1Char('t') : QLatin1Char('o');
  }
  if (row.kind == ConversationKind::group) {
    for (const GroupAvatarItem& item : groupAvatarItems(row)) {
      state += separator;
      state += QString::number(item.placeholderIndex);
      state += QLatin1Char(' ');
      state += item.imageUrl;
      state += QLatin1Char(' ');
      state += item.fallbackUrl;
      state += QLatin1Char(' ');
      state += QString::number(int(item.circle));
    }
  }
  return state;
}

void ConversationListModel::setVisibleRows(std::function<std::pair<int, int>()> visibleRows) {
  m_visibleRows = std::move(visibleRows);
}

void ConversationListModel::notePainted(int row) {
  if (row < 0 || row >= m_rows.size() || row >= m_painted.size()) return;
  m_painted[row] = paintedState(*m_rows.at(row), localNow());
}

// Each edit is also applied to the working copy, so its indexes count in the list as the earlier
// edits left it. From a, b, c to c, a, d the steps are: remove 1, move 1 to 0, insert at 2.
std::optional<QList<ConversationListModel::RowEdit>> ConversationListModel::rowEdits(const QStringList& before,
                                                                                     const QStringList& after,
                                                                                     int maxEdits) {
  const QSet<QString> kept(after.cbegin(), after.cend());
  // A repeated id makes the set smaller than its list; the index searches below need each id to
  // name one row.
  if (kept.size() != after.size()) return std::nullopt;
  if (QSet<QString>(before.cbegin(), before.cend()).size() != before.size()) return std::nullopt;
  QList<RowEdit> edits;
  QStringList rows = before;
  // Rows that left, from the last so that the indexes of the others hold.
  for (qsizetype i = rows.size() - 1; i >= 0; --i) {
    if (kept.contains(rows.at(i))) continue;
    edits.append({RowEdit::Kind::remove, int(i), int(i)});
    rows.removeAt(i);
    if (edits.size() > maxEdits) return std::nullopt;
  }
  // Then each place in turn gets its row: rows before it already match.
  for (qsizetype at = 0; at < after.size(); ++at) {
    const QString& wanted = after.at(at);
    if (at < rows.size() && rows.at(at) == wanted) continue;
    const qsizetype found = rows.indexOf(wanted, at + 1);
    // From a, b, c, d to b, c, d, a this gives one move of 0 to 3 instead of three moves up. The
    // target is capped at the last row because rows still to be inserted can make the new list
    // longer: from a, b to b, x, a, row a first goes to 1, and inserting x pushes it to 2.
    if (found == at + 1 && after.indexOf(rows.at(at), at + 1) > at + 1) {
      // The row here went down (the next one is wanted here): one move of it instead of one per row it passes.
      const auto to = std::min(after.indexOf(rows.at(at), at + 1), rows.size() - 1);
      edits.append({RowEdit::Kind::move, int(at), int(to)});
      rows.move(at, to);
    } else if (found > at) {
      edits.append({RowEdit::Kind::move, int(found), int(at)});
      rows.move(found, at);
    } else {
      edits.append({RowEdit::Kind::insert, int(at), int(at)});
      rows.insert(at, wanted);
    }
    if (edits.size() > maxEdits) return std::nullopt;
  }
  return edits;
}

void ConversationListModel::sync() {
  const auto& rows = m_home->conversations();
  // Only ids and their order are compared here; changed content in an unchanged order goes
  // straight to the repaint check.
  if (rows.size() != m_rows.size() || !std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                                                  [](const auto& a, const auto& b) { return a->id == b->id; })) {
    QStringList before;
    QStringList after;
    before.reserve(m_rows.size());
    after.reserve(rows.size());
    for (const auto& row : std::as_const(m_rows)) before.append(row->id);
    for (const auto& row : rows) after.append(row->id);
    const std::optional<QList<RowEdit>> edits = rowEdits(before, after, kMaxRowEdits);
    if (!edits) {
      beginResetModel();
      m_rows = rows;
      m_painted = QStringList(m_rows.size());
      endResetModel();
      return;
    }
    // Every step gets its own begin and end pair, since its indexes hold only once the steps
    // before it are done.
    for (const RowEdit& edit : *edits) {
      switch (edit.kind) {
        case RowEdit::Kind::remove:
          beginRemoveRows({}, edit.from, edit.from);
          m_rows.removeAt(edit.from);
          m_painted.removeAt(edit.from);
          endRemoveRows();
          break;
        case RowEdit::Kind::move:
          // Qt names the destination by the row it goes before, counted before the move.
          beginMoveRows({}, edit.from, edit.from, {}, edit.to > edit.from ? edit.to + 1 : edit.to);
          m_rows.move(edit.from, edit.to);
          m_painted.move(edit.from, edit.to);
          endMoveRows();
          break;
        case RowEdit::Kind::insert:
          beginInsertRows({}, edit.to, edit.to);
          // Places before this one are already final, so the index in the new list is also the
          // index to insert at.
          m_rows.insert(edit.to, rows.at(edit.to));
          m_painted.insert(edit.to, QString());
          endInsertRows();
          break;
      }
    }
  }
  // The same rows in the same order now: only the rows on screen that paint differently from what they painted are
  // repainted, one by one (a range of rows would repaint the whole viewport). Rows off screen paint afresh when
  // they come into view.
  m_rows = rows;
  int first = 0;
  int last = int(m_rows.size()) - 1;
  if (m_visibleRows) {
    // Asked after the edits, so that the answer can count the new rows. A last row below the first
    // leaves the loop below with nothing to do.
    const auto [visibleFirst, visibleLast] = m_visibleRows();
    first = std::max(first, visibleFirst);
    last = std::min(last, visibleLast);
  }
  const QDateTime now = localNow();
  QList<int> changed;
  for (int i = first; i <= last; ++i) {
    QString state = paintedState(*m_rows.at(i), now);
    if (state == m_painted.at(i)) continue;
    // A row not painted since it came (or since a reset) has its paint still to come.
    const bool painted = !m_painted.at(i).isEmpty();
    m_painted[i] = std::move(state);
    if (painted) changed.append(i);
  }
  // Up to 16 changed rows are announced singly; from 17 on, one signal spans the first to the last
  // of them, unchanged rows between included.
  if (changed.size() > kMaxRowEdits) {
    Q_EMIT dataChanged(index(changed.first()), index(changed.last()));
    return;
  }
  for (const int row : std::as_const(changed)) Q_EMIT dataChanged(index(row), index(row));
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

// Gives null outside the list, also for the row -1 of an invalid index, which data relies on.
std::shared_ptr<Conversation> ConversationListModel::conversationAt(int row) const {
  return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int ConversationListModel::rowOf(const QString& localId) const {
  for (int i = 0; i < m_rows.size(); ++i) {
    if (m_rows.at(i)->id == localId) return i;
  }
  return -1;
}

bool ConversationListModel::isSelected(const Conversation& row) const {
  return row.id == m_home->selectedConversationId();
}

void ConversationListModel::setWideLayout(bool wide) {
  if (m_wide == wide) return;
  m_wide = wide;
  // Cleared before the signal, so that states noted by the repaint it causes are not wiped
  // afterwards.
  m_painted = QStringList(m_rows.size());
  if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

std::optional<QString> ConversationListModel::draftFor(const Conversation& row) const {
  if (m_wide && isSelected(row)) return std::nullopt;
  const ChatTextDraftsViewModel* drafts = m_home->chatTextDraftsViewModel();
  if (!drafts) return std::nullopt;
  // Drafts are looked up by the trimmed remote id; a missing or blank one falls back to the row's
  // own id.
  const QString remote = row.remoteConversationId ? row.remoteConversationId->trimmed() : QString();
  const auto draft = drafts->draftFor(remote.isEmpty() ? row.id.trimmed() : remote);
  if (!draft) return std::nullopt;
  return draft->text();
}

std::optional<QDateTime> ConversationListModel::rowTime(const Conversation& row) {
  if (row.updatedAt) return row.updatedAt;
  if (const auto last = row.lastMessage()) return last->time;
  return std::nullopt;
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
  const auto row = conversationAt(index.row());
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row->title;
    case Qt::AccessibleTextRole: return QString(row->title + QLatin1Char(' ') + row->previewText());
    case LocalIdRole: return row->id;
    case UnreadRole: return row->unreadCount;
    case PinnedRole: return row->isPinned;
    case SelectedRole: return isSelected(*row);
    case TimeRole: {
      const auto time = rowTime(*row);
      return time ? chatTimeLabel(*time, localNow()) : QString();
    }
    case PreviewRole: return row->previewText();
    default: return {};
  }
}

// paintedState asks this for each group row it reads, so comparisons in sync go through the cache
// too.
QList<GroupAvatarItem> ConversationListModel::groupAvatarItems(const Conversation& row) const {
  const ConversationListProjection& projection = m_home->projection();
  return m_groupAvatars.itemsFor(projection.contacts(), projection.groupForConversation(row));
}

}  // namespace tovan
