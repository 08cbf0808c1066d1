#pragma once

#include <QListView>

namespace tovan {

// The conversations tab's list: rows of one fixed height, so a row whose data changed is only repainted. (A plain
// QListView lays every row out again and repaints the whole viewport at each dataChanged.)
class ConversationListView : public QListView {
  Q_OBJECT
 public:
  explicit ConversationListView(QWidget* parent = nullptr);

 protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
};

}  // namespace tovan
