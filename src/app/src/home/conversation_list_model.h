#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

#include "features/home/domain/group_avatar_items.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class HomeScreenState;

// The conversations tab's rows over the home's list, in the home's order (pinned first). A change of the home
// that keeps the same rows in the same order repaints the rows that paint differently; any other change resets
// the model.
class ConversationListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { LocalIdRole = Qt::UserRole + 1, TitleRole, UnreadRole, PinnedRole, SelectedRole, TimeRole, PreviewRole };

  explicit ConversationListModel(HomeScreenState* home, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  std::shared_ptr<Conversation> conversationAt(int row) const;
  int rowOf(const QString& localId) const;
  bool isSelected(const Conversation& row) const;
  // The draft text the row shows instead of its preview (none on the selected row of the wide layout).
  std::optional<QString> draftFor(const Conversation& row) const;
  void setWideLayout(bool wide);
  // The row's time: its explicit time, else the time of its last message.
  static std::optional<QDateTime> rowTime(const Conversation& row);
  // The member items of a group row's composite avatar (computed once per group and contacts).
  QList<GroupAvatarItem> groupAvatarItems(const Conversation& row) const;
  // Re-reads the home's rows.
  void sync();

 private:
  QString paintedState(const Conversation& row, const QDateTime& now) const;
  QStringList paintedStates() const;

  HomeScreenState* m_home;
  QList<std::shared_ptr<Conversation>> m_rows;
  // What each row painted at the last sync.
  QStringList m_painted;
  bool m_wide = true;
  mutable GroupAvatarItemsCache m_groupAvatars;
};

}  // namespace tovan
