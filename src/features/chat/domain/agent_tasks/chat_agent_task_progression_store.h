#pragma once

#include <QString>
#include <QStringList>
#include <utility>

#include "features/chat/domain/agent_tasks/chat_agent_recent_map.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"

namespace tovan {

// A two-level least-recently-used store of one record per agent task: at most 128 conversations, at most 256
// tasks in each. Ids are trimmed.
template <typename T>
class ChatAgentTaskProgressionStore {
 public:
  static constexpr qsizetype kMaxConversations = 128;
  static constexpr qsizetype kMaxTasksPerConversation = 256;

  // Touches or adds the conversation, stores the state as its most recent task, then evicts overflowing tasks.
  void put(const ChatAgentTaskKey& key, T state) {
    const ChatAgentTaskKey trimmed = key.trimmed();
    ConversationTasks* tasks = m_conversations.touch(trimmed.conversationId);
    if (!tasks) {
      while (m_conversations.size() >= kMaxConversations) m_conversations.removeFirst();
      tasks = &m_conversations.put(trimmed.conversationId, ConversationTasks());
    }
    tasks->put(trimmed.taskId, std::move(state));
    while (tasks->size() > kMaxTasksPerConversation) tasks->removeFirst();
  }

  // Touches the conversation and the task; null (and nothing added) when either is not held. The pointer
  // stays valid until the task is removed.
  T* touch(const ChatAgentTaskKey& key) {
    const ChatAgentTaskKey trimmed = key.trimmed();
    ConversationTasks* tasks = m_conversations.touch(trimmed.conversationId);
    return tasks ? tasks->touch(trimmed.taskId) : nullptr;
  }

  // The state without touching anything.
  const T* peek(const ChatAgentTaskKey& key) const {
    const ChatAgentTaskKey trimmed = key.trimmed();
    const ConversationTasks* tasks = m_conversations.find(trimmed.conversationId);
    return tasks ? tasks->find(trimmed.taskId) : nullptr;
  }

  // Removes the task without touching anything; a conversation left without tasks goes too.
  void remove(const ChatAgentTaskKey& key) {
    const ChatAgentTaskKey trimmed = key.trimmed();
    ConversationTasks* tasks = m_conversations.find(trimmed.conversationId);
    if (!tasks) return;
    tasks->remove(trimmed.taskId);
    if (tasks->isEmpty()) m_conversations.remove(trimmed.conversationId);
  }

  void clearConversation(const QString& conversationId) { m_conversations.remove(conversationId.trimmed()); }
  void clear() { m_conversations.clear(); }

  // From least to most recently used.
  QStringList conversationIds() const { return m_conversations.keys(); }
  QStringList taskIds(const QString& conversationId) const {
    const ConversationTasks* tasks = m_conversations.find(conversationId.trimmed());
    return tasks ? tasks->keys() : QStringList();
  }

 private:
  using ConversationTasks = ChatAgentRecentMap<T>;
  ChatAgentRecentMap<ConversationTasks> m_conversations;
};

}  // namespace tovan
