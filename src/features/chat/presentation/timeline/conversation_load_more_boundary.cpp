#include "features/chat/presentation/timeline/conversation_load_more_boundary.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QTimer>

namespace tovan {

ConversationLoadMoreBoundary::ConversationLoadMoreBoundary(QAbstractItemView* list, std::function<void()> onLoadMore,
                                                           double threshold)
    : QObject(list), m_list(list), m_trigger(std::move(onLoadMore), threshold) {
  QScrollBar* bar = list->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &ConversationLoadMoreBoundary::check);
  // The new extent is known once the list has laid the rows out: at the range change, or, when the rows still
  // fit without scrolling (no range change), after the layout that follows.
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (m_grown) check();
  });
  if (QAbstractItemModel* model = list->model()) {
    m_rowCount = model->rowCount();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ConversationLoadMoreBoundary::rowsMayHaveGrown);
    connect(model, &QAbstractItemModel::modelReset, this, &ConversationLoadMoreBoundary::rowsMayHaveGrown);
  }
}

void ConversationLoadMoreBoundary::rowsMayHaveGrown() {
  if (!m_list || !m_list->model()) return;
  const int rows = m_list->model()->rowCount();
  const bool grown = rows > m_rowCount;
  m_rowCount = rows;
  if (!grown) return;
  m_grown = true;
  QTimer::singleShot(0, this, [this] {
    if (!m_grown || !m_list) return;
    m_list->doItemsLayout();
    if (m_grown) check();
  });
}

void ConversationLoadMoreBoundary::check() {
  if (!m_list) return;
  m_grown = false;
  const QScrollBar* bar = m_list->verticalScrollBar();
  m_trigger.scrolled(double(bar->maximum() - bar->value()));
}

}  // namespace tovan
