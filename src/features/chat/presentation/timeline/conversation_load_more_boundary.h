#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "features/chat/domain/history/conversation_load_more_trigger.h"

class QAbstractScrollArea;

namespace tovan {

// Watches a vertical list and calls its load-more action once when fewer than `threshold` px remain below the
// visible part (the conversation list, the message search results).
class ConversationLoadMoreBoundary : public QObject {
  Q_OBJECT
 public:
  ConversationLoadMoreBoundary(QAbstractScrollArea* list, std::function<void()> onLoadMore, double threshold = 240);

  void setEnabled(bool enabled) { m_trigger.setEnabled(enabled); }
  void setLoading(bool loading) { m_trigger.setLoading(loading); }

 private:
  void check();

  QPointer<QAbstractScrollArea> m_list;
  ConversationLoadMoreTrigger m_trigger;
};

}  // namespace tovan
