/*
 * Guards a task against late or repeated deltas and updates by keeping, per conversation and task,
 * a terminal mark or the last sequence of both lanes. The checks look at the placeholder message
 * first and at the remembered marks second, so a task is refused when either says it is finished.
 * acceptSequence both answers and records, so it must be called once per delta, while
 * isTerminalTask and rejectsTaskUpdate only read. markTerminal closes a task until clearTask,
 * clearConversation, clear or an eviction forgets it.
 */
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::equalsNormalized;

bool ChatAgentTerminalBarrier::isTerminal(const std::optional<DmMessage>& message) {
  if (!message) return false;
  // A server id alone settles it, whatever the status in the metadata says.
  if (chat_message_fields::serverId(*message)) return true;
  const std::optional<JsonObject> agent = chat_message_fields::mapValue(message->metadata(), kAgent);
  if (!agent) return false;
  const JsonValue& status = agent->value(kTaskStatus);
  if (!status.isString()) return false;
  return equalsNormalized(status.toString(), QLatin1StringView("completed")) ||
         equalsNormalized(status.toString(), QLatin1StringView("failed")) ||
         equalsNormalized(status.toString(), QLatin1StringView("cancelled"));
}

// Room is made before the insert, so the conversation being added cannot be the one evicted: with
// 128 held, the oldest goes and the new one becomes the 128th. The reference points into the map,
// so use it before another conversation is added.
ChatAgentTerminalBarrier::ConversationTasks& ChatAgentTerminalBarrier::conversationFor(const QString& trimmedId) {
  if (ConversationTasks* tasks = m_conversations.touch(trimmedId)) return *tasks;
  while (m_conversations.size() >= kMaxConversations) m_conversations.removeFirst();
  return m_conversations.put(trimmedId, ConversationTasks());
}

// Here the insert comes first and the trim second: a 257th task pushes out the least recently used
// one, and the touched task survives as the most recent. The marks are looked up after the
// evictions, so the reference belongs to the map as it now stands.
ChatAgentTerminalBarrier::TaskMarks& ChatAgentTerminalBarrier::touchTask(ConversationTasks& tasks,
                                                                         const QString& trimmedTaskId) {
  if (!tasks.touch(trimmedTaskId)) tasks.put(trimmedTaskId, TaskMarks());
  while (tasks.size() > kMaxTasksPerConversation) tasks.removeFirst();
  return *tasks.find(trimmedTaskId);
}

bool ChatAgentTerminalBarrier::acceptSequence(const QString& conversationId, ChatAgentReplySequenceLane lane,
                                              const std::optional<DmMessage>& message, qint64 sequence,
                                              const QString& taskId) {
  if (isTerminal(message)) return false;
  const QString conversation = conversationId.trimmed();
  const QString task = taskId.trimmed();
  if (conversation.isEmpty() || task.isEmpty()) return false;
  ConversationTasks& tasks = conversationFor(conversation);
  // Tested before touchTask, so late deltas of a finished task do not renew its place among the
  // recent tasks.
  if (const TaskMarks* marks = tasks.find(task); marks && marks->terminal) return false;
  TaskMarks& marks = touchTask(tasks, task);
  std::optional<qint64>& last = lane == ChatAgentReplySequenceLane::answer ? marks.answerSequence : marks.toolSequence;
  // Gaps are fine, repeats are not: after 5, a 5 or 4 is refused and 7 is accepted. The first
  // delta of a lane passes with any sequence.
  if (last && *last >= sequence) return false;
  last = sequence;
  return true;
}

bool ChatAgentTerminalBarrier::isTerminalTask(const QString& conversationId, const QString& taskId) const {
  const QString conversation = conversationId.trimmed();
  const QString task = taskId.trimmed();
  if (conversation.isEmpty() || task.isEmpty()) return false;
  const ConversationTasks* tasks = m_conversations.find(conversation);
  if (!tasks) return false;
  const TaskMarks* marks = tasks->find(task);
  return marks && marks->terminal;
}

bool ChatAgentTerminalBarrier::rejectsTaskUpdate(const QString& conversationId, const std::optional<DmMessage>& message,
                                                 const QString& taskId) const {
  return isTerminal(message) || isTerminalTask(conversationId, taskId);
}

void ChatAgentTerminalBarrier::markTerminal(const QString& conversationId, const QString& taskId) {
  const QString conversation = conversationId.trimmed();
  const QString task = taskId.trimmed();
  if (conversation.isEmpty() || task.isEmpty()) return;
  TaskMarks& marks = touchTask(conversationFor(conversation), task);
  // Replaces the whole record, dropping both lane sequences; the terminal test in acceptSequence
  // runs before they would be read.
  marks = TaskMarks{.terminal = true};
}

// Forgets the sequences along with the terminal mark, so a restarted task may count from 1 again.
void ChatAgentTerminalBarrier::clearTask(const QString& conversationId, const QString& taskId) {
  const QString conversation = conversationId.trimmed();
  ConversationTasks* tasks = m_conversations.find(conversation);
  if (!tasks) return;
  tasks->remove(taskId.trimmed());
  if (tasks->isEmpty()) m_conversations.remove(conversation);
}

void ChatAgentTerminalBarrier::clearConversation(const QString& conversationId) {
  m_conversations.remove(conversationId.trimmed());
}

void ChatAgentTerminalBarrier::clear() { m_conversations.clear(); }

QStringList ChatAgentTerminalBarrier::recentTaskIds(const QString& conversationId) const {
  const ConversationTasks* tasks = m_conversations.find(conversationId.trimmed());
  return tasks ? tasks->keys() : QStringList();
}

}  // namespace tovan
