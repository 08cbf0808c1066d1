/*
 * Tells whether a task changed after a token was taken, by comparing the token's counter value
 * with the value stamped on the task at its last change. One counter serves all conversations, so
 * stamps and tokens compare directly. Where an entry was evicted, a watermark answers in its
 * place, first the conversation's and then the global one. Cleared marks override both watermarks.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"

namespace tovan {

// A new record inherits the global watermark, so an evicted conversation that returns still
// answers for its lost tasks: evicted at counter 40, it reports a mutation to a token of 35 for
// any task it does not hold.
ChatAgentTaskMutationGeneration::ConversationGenerations& ChatAgentTaskMutationGeneration::conversationFor(
    const QString& trimmedId) {
  if (ConversationGenerations* record = m_conversations.touch(trimmedId)) return *record;
  while (m_conversations.size() >= kMaxConversations) {
    m_conversations.removeFirst();
    m_evictedThrough = m_generation;
  }
  ConversationGenerations record;
  record.evictedThrough = m_evictedThrough;
  return m_conversations.put(trimmedId, std::move(record));
}

void ChatAgentTaskMutationGeneration::putTask(ConversationGenerations& record, const QString& trimmedTaskId,
                                              TaskGeneration task, qint64 evictionGeneration) {
  record.tasks.put(trimmedTaskId, task);
  while (record.tasks.size() > kMaxTasksPerConversation) {
    record.tasks.removeFirst();
    record.evictedThrough = evictionGeneration;
  }
}

void ChatAgentTaskMutationGeneration::recordMutation(const QString& conversationId, const QString& taskId) {
  const QString conversation = conversationId.trimmed();
  const QString task = taskId.trimmed();
  if (conversation.isEmpty() || task.isEmpty()) return;
  // Raised before the record is fetched, so an eviction on the way is stamped with the new value.
  // A token taken at 7 sees this change as 8 (7 < 8); one taken afterwards holds 8 and does not.
  ++m_generation;
  ConversationGenerations& record = conversationFor(conversation);
  record.cleared = false;
  putTask(record, task, {.generation = m_generation, .cleared = false}, m_generation);
}

ChatAgentTaskMutationGenerationToken ChatAgentTaskMutationGeneration::captureConversation(
    const QString& conversationId) const {
  return {conversationId.trimmed(), m_generation};
}

bool ChatAgentTaskMutationGeneration::hasMutationSince(const QString& conversationId, const QString& taskId,
                                                       const ChatAgentTaskMutationGenerationToken& token) {
  const QString conversation = conversationId.trimmed();
  const QString task = taskId.trimmed();
  if (conversation.isEmpty() || task.isEmpty() || conversation != token.conversationId) return false;
  ConversationGenerations* record = m_conversations.touch(conversation);
  if (!record) return token.generation < m_evictedThrough;
  if (record->cleared) return false;
  // A held entry decides alone: a cleared task answers false even when the token is older than the
  // record's watermark.
  if (const TaskGeneration* held = record->tasks.touch(task)) {
    return !held->cleared && token.generation < held->generation;
  }
  return token.generation < record->evictedThrough;
}

void ChatAgentTaskMutationGeneration::clearTask(const QString& conversationId, const QString& taskId) {
  const QString conversation = conversationId.trimmed();
  const QString task = taskId.trimmed();
  if (conversation.isEmpty() || task.isEmpty()) return;
  ConversationGenerations& record = conversationFor(conversation);
  // A cleared conversation already answers false for every task, so it needs no mark per task.
  if (record.cleared) return;
  putTask(record, task, {.generation = 0, .cleared = true}, m_generation);
}

void ChatAgentTaskMutationGeneration::clearConversation(const QString& conversationId) {
  const QString conversation = conversationId.trimmed();
  if (conversation.isEmpty()) return;
  // Creates a record even for an unknown conversation, since without one the global watermark
  // would answer instead of the cleared flag.
  ConversationGenerations& record = conversationFor(conversation);
  record.tasks.clear();
  record.evictedThrough = 0;
  record.cleared = true;
}

// Restarting the counter as well would break tokens still in use: one of 40 would miss a later
// change stamped 1.
void ChatAgentTaskMutationGeneration::clear() {
  m_conversations.clear();
  m_evictedThrough = 0;
}

}  // namespace tovan
