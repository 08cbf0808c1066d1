/*
 * Feeds the list view from its own copy of the home's notices, which changes only in sync. Each
 * sync compares the fresh list with that copy and signals no more than is needed: nothing, a new
 * layout, or a full reset. The constructor syncs once, so the rows are there from the start.
 */
#include "app/src/home/notice_list_model.h"

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/notice_row_layout.h"

namespace tovan {

NoticeListModel::NoticeListModel(HomeScreenState* home, QObject* parent) : QAbstractListModel(parent), m_home(home) {
  sync();
}

int NoticeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_notices.size());
}

QVariant NoticeListModel::data(const QModelIndex& index, int role) const {
  const Notice* notice = noticeAt(index.row());
  if (!notice) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    return QString(notice->title + QStringLiteral("，") + NoticeRowLayout::chipLabelOf(*notice));
  }
  return {};
}

// Any row out of range gives null, so the -1 of rowOf can be passed straight in. The pointer leads
// into m_notices and must not be kept across a sync.
const Notice* NoticeListModel::noticeAt(int row) const {
  return row >= 0 && row < m_notices.size() ? &m_notices.at(row) : nullptr;
}

int NoticeListModel::rowOf(const QString& noticeId) const {
  for (qsizetype i = 0; i < m_notices.size(); ++i) {
    if (m_notices.at(i).id == noticeId) return static_cast<int>(i);
  }
  return -1;
}

void NoticeListModel::sync() {
  const QList<Notice>& next = m_home->serverState().notices();
  bool sameIds = next.size() == m_notices.size();
  // Compares position by position: the same ids in another order count as different and lead to a
  // reset.
  for (qsizetype i = 0; sameIds && i < next.size(); ++i) sameIds = next.at(i).id == m_notices.at(i).id;
  if (sameIds) {
    bool changed = false;
    for (qsizetype i = 0; !changed && i < next.size(); ++i) {
      const Notice& a = next.at(i);
      const Notice& b = m_notices.at(i);
      changed = a.title != b.title || a.body != b.body || a.unread != b.unread || a.handled != b.handled ||
                a.busy != b.busy || a.status != b.status || a.actions != b.actions || a.accepted != b.accepted;
    }
    if (!changed) return;
    // Texts, buttons and chips may change the height of a row: the view lays the rows out again.
    Q_EMIT layoutAboutToBeChanged();
    m_notices = next;
    Q_EMIT layoutChanged();
    return;
  }
  beginResetModel();
  m_notices = next;
  endResetModel();
}

}  // namespace tovan
