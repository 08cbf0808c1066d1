#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "features/chat/domain/history/conversation_load_more_trigger.h"

class QAbstractItemView;

namespace tovan {

// Watches a vertical list and calls its load-more action once when fewer than `threshold` px remain below the
// visible part (the conversation list, the message search results). Only the list's own scrolling asks, and
// rows added to it (a page that arrived may leave the end in reach); a load that failed adds none, so it is not
// asked again until the user scrolls or retries.
class ConversationLoadMoreBoundary : public QObject {
  Q_OBJECT
 public:
  ConversationLoadMoreBoundary(QAbstractItemView* list, std::function<void()> onLoadMore, double threshold = 240);

  void setEnabled(bool enabled) { m_trigger.setEnabled(enabled); }
  void setLoading(bool loading) { m_trigger.setLoading(loading); }

 private:
  void check();
  void rowsMayHaveGrown();

  QPointer<QAbstractItemView> m_list;
  ConversationLoadMoreTrigger m_trigger;
  int m_rowCount = 0;
  bool m_grown = false;
};

}  // namespace tovan
