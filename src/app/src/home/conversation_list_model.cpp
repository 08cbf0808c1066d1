#include "app/src/home/conversation_list_model.h"

#include <QTextStream>

#include "app/src/home/home_layout.h"
#include "app/src/home/home_screen_state.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"

namespace tovan {

ConversationListModel::ConversationListModel(HomeScreenState* home, QObject* parent)
    : QAbstractListModel(parent), m_home(home) {
  m_rows = m_home->conversations();
  m_painted = paintedStates();
  connect(m_home, &HomeScreenState::changed, this, &ConversationListModel::sync);
}

QString ConversationListModel::paintedState(const Conversation& row, const QDateTime& now) const {
  // Everything a row paints, read the way the delegate reads it (the last message without the others).
  const std::optional<QDateTime> time = rowTime(row);
  const std::optional<QString> draft = draftFor(row);
  QString state;
  QTextStream out(&state);
  out << row.title << '\x1f' << row.previewText() << '\x1f' << draft.value_or(QString()) << '\x1f' << bool(draft)
      << '\x1f' << row.unreadCount << '\x1f' << row.isPinned << '\x1f' << row.isMentionedMe << '\x1f' << isSelected(row)
      << '\x1f' << int(row.kind) << '\x1f' << row.avatarIndex << '\x1f' << row.avatarUrl.value_or(QString()) << '\x1f'
      << (time ? chatTimeLabel(*time, now) : QString());
  if (row.kind == ConversationKind::group) {
    for (const GroupAvatarItem& item : groupAvatarItems(row)) {
      out << '\x1f' << item.placeholderIndex << ' ' << item.imageUrl << ' ' << item.fallbackUrl << ' ' << item.circle;
    }
  }
  out.flush();
  return state;
}

QStringList ConversationListModel::paintedStates() const {
  QStringList states;
  states.reserve(m_rows.size());
  const QDateTime now = QDateTime::currentDateTime();
  for (const auto& row : m_rows) states.append(paintedState(*row, now));
  return states;
}

void ConversationListModel::sync() {
  const auto& rows = m_home->conversations();
  if (rows == m_rows) {
    // The same rows in the same order: only the rows that paint differently now are repainted.
    QStringList painted = paintedStates();
    for (int i = 0; i < painted.size(); ++i) {
      if (i < m_painted.size() && painted.at(i) == m_painted.at(i)) continue;
      int end = i;
      while (end + 1 < painted.size() &&
             !(end + 1 < m_painted.size() && painted.at(end + 1) == m_painted.at(end + 1))) {
        ++end;
      }
      Q_EMIT dataChanged(index(i), index(end));
      i = end;
    }
    m_painted = std::move(painted);
    return;
  }
  beginResetModel();
  m_rows = rows;
  m_painted = paintedStates();
  endResetModel();
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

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
  m_painted = paintedStates();
  if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

std::optional<QString> ConversationListModel::draftFor(const Conversation& row) const {
  if (m_wide && isSelected(row)) return std::nullopt;
  const ChatTextDraftsViewModel* drafts = m_home->chatTextDraftsViewModel();
  if (!drafts) return std::nullopt;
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
      return time ? chatTimeLabel(*time, QDateTime::currentDateTime()) : QString();
    }
    case PreviewRole: return row->previewText();
    default: return {};
  }
}

QList<GroupAvatarItem> ConversationListModel::groupAvatarItems(const Conversation& row) const {
  const ConversationListProjection& projection = m_home->projection();
  return m_groupAvatars.itemsFor(projection.contacts(), projection.groupForConversation(row));
}

}  // namespace tovan
