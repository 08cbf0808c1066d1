/*
 * Merges server pages into the conversation list without losing newer local changes. Each local
 * change stores the next value of a rising counter under the conversation id; it counts as newer
 * when that value exceeds the one captured before the request. Both merges remove the marks of the
 * conversations they go through.
 */
#include "features/chat/data/store/chat_conversation_list_reconciler.h"

namespace tovan {

void ChatConversationListReconciler::markLocalMutation(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) return;
  ++m_mutationCounter;
  m_localMutations.insert(id, m_mutationCounter);
}

bool ChatConversationListReconciler::isMarkedAfter(const QString& conversationId, qint64 capturedCounter) const {
  const auto found = m_localMutations.constFind(conversationId);
  // Strictly greater: with 4 captured, a later change is stored as 5 and wins, while a mark of 4
  // was made before the capture and yields to the server.
  return found != m_localMutations.constEnd() && *found > capturedCounter;
}

QList<DmConversationSummary> ChatConversationListReconciler::merge(
    const QList<DmConversationSummary>& current, qint64 capturedCounter,
    const QList<DmConversationSummary>& serverFirstPage) {
  QList<DmConversationSummary> merged = serverFirstPage;
  QHash<QString, qsizetype> positions;
  for (qsizetype i = 0; i < merged.size(); ++i) positions.insert(merged[i].conversationId(), i);

  for (const DmConversationSummary& local : current) {
    const QString& id = local.conversationId();
    if (isMarkedAfter(id, capturedCounter)) {
      const auto position = positions.constFind(id);
      if (position != positions.constEnd()) {
        merged[*position] = local;
      } else {
        positions.insert(id, merged.size());
        merged.append(local);
      }
    }
    // Removed even when the local summary lost. A second entry with the same id in current then
    // finds no mark and is skipped.
    m_localMutations.remove(id);
  }
  // Covers ids that are on the page but not in current.
  for (const DmConversationSummary& summary : serverFirstPage) m_localMutations.remove(summary.conversationId());
  return merged;
}

QList<DmConversationSummary> ChatConversationListReconciler::appendPage(const QList<DmConversationSummary>& current,
                                                                        qint64 capturedCounter,
                                                                        const QList<DmConversationSummary>& page) {
  QList<DmConversationSummary> merged = current;
  QHash<QString, qsizetype> positions;
  for (qsizetype i = 0; i < merged.size(); ++i) positions.insert(merged[i].conversationId(), i);

  for (const DmConversationSummary& summary : page) {
    const QString& id = summary.conversationId();
    const auto position = positions.constFind(id);
    if (position == positions.constEnd()) {
      positions.insert(id, merged.size());
      merged.append(summary);
    } else if (!isMarkedAfter(id, capturedCounter)) {
      // The position in the list stays, only the summary changes.
      merged[*position] = summary;
    }
    // Marks of conversations not on this page stay for later pages.
    m_localMutations.remove(id);
  }
  return merged;
}

void ChatConversationListReconciler::clearConversation(const QString& conversationId) {
  m_localMutations.remove(conversationId.trimmed());
}

void ChatConversationListReconciler::clear() { m_localMutations.clear(); }

}  // namespace tovan
