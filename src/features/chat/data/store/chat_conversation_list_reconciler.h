#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "features/chat/model/dm_conversation_summary.h"

namespace tovan {

// Records local changes of the conversation list so that a server page requested before them does not
// overwrite them. A caller captures mutationCounter() before its request and passes it to merge/appendPage.
class ChatConversationListReconciler {
 public:
  qint64 mutationCounter() const { return m_mutationCounter; }

  // Trimmed id; blank ignored.
  void markLocalMutation(const QString& conversationId);
  // The first page replaces the list: server order, local summaries changed after the capture kept (at the
  // server position of their id, else appended), everything else dropped. Marks of both sides are removed.
  QList<DmConversationSummary> merge(const QList<DmConversationSummary>& current, qint64 capturedCounter,
                                     const QList<DmConversationSummary>& serverFirstPage);
  // A next page is appended; an id already listed takes the page's summary unless changed after the capture.
  QList<DmConversationSummary> appendPage(const QList<DmConversationSummary>& current, qint64 capturedCounter,
                                          const QList<DmConversationSummary>& page);
  void clearConversation(const QString& conversationId);
  // Removes every mark; the counter keeps its value.
  void clear();

 private:
  bool isMarkedAfter(const QString& conversationId, qint64 capturedCounter) const;

  qint64 m_mutationCounter = 0;
  QHash<QString, qint64> m_localMutations;
};

}  // namespace tovan
