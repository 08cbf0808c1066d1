#include "app/src/home/conversation_list_view.h"

namespace tovan {

ConversationListView::ConversationListView(QWidget* parent) : QListView(parent) { setUniformItemSizes(true); }

void ConversationListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>& roles) {
  // The item view's own handling: the row's rect is repainted (a range repaints the viewport); sizes hold.
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

}  // namespace tovan
