#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "features/home/domain/group_avatar_items.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class HomeScreenState;

// The conversations tab's rows over the home's list, in the home's order (pinned first). A change of the home
// becomes the few removals, moves and insertions that turn the last rows into the new ones (a row that went to
// the top moves there), then one dataChanged per row on screen that paints differently from what it painted; a
// change of many rows at once resets the model.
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
  // The first and last rows on screen (none when last < first): a change compares only those with what they
  // painted. Without it, every row is compared.
  void setVisibleRows(std::function<std::pair<int, int>()> visibleRows);
  // The delegate painted the row: what it shows now.
  void notePainted(int row);

  // One step from the old order of row ids towards the new one: remove the row at `from`, move the row at `from`
  // to index `to` (of the list once it is moved), or insert the new list's row `to` at `to`.
  struct RowEdit {
    enum class Kind { remove, move, insert };
    Kind kind;
    int from = -1;
    int to = -1;
    bool operator==(const RowEdit&) const = default;
  };
  // The edits that turn `before` into `after`, applied in order; none when either list repeats an id or more
  // than maxEdits are needed.
  static std::optional<QList<RowEdit>> rowEdits(const QStringList& before, const QStringList& after, int maxEdits);
  // More structural edits than this in one change reset the model.
  static constexpr int kMaxRowEdits = 16;

 private:
  QString paintedState(const Conversation& row, const QDateTime& now) const;

  HomeScreenState* m_home;
  QList<std::shared_ptr<Conversation>> m_rows;
  // What each row painted when it was last painted or compared; empty when not known.
  QStringList m_painted;
  std::function<std::pair<int, int>()> m_visibleRows;
  bool m_wide = true;
  mutable GroupAvatarItemsCache m_groupAvatars;
};

}  // namespace tovan
