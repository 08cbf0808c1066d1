#include "features/chat/presentation/timeline/conversation_load_more_boundary.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tovan {

ConversationLoadMoreBoundary::ConversationLoadMoreBoundary(QAbstractScrollArea* list, std::function<void()> onLoadMore,
                                                           double threshold)
    : QObject(list), m_list(list), m_trigger(std::move(onLoadMore), threshold) {
  QScrollBar* bar = list->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &ConversationLoadMoreBoundary::check);
  connect(bar, &QScrollBar::rangeChanged, this, &ConversationLoadMoreBoundary::check);
}

void ConversationLoadMoreBoundary::check() {
  if (!m_list) return;
  const QScrollBar* bar = m_list->verticalScrollBar();
  m_trigger.scrolled(double(bar->maximum() - bar->value()));
}

}  // namespace tovan
