#pragma once

#include <QString>

#include "features/chat/domain/agent_tasks/chat_agent_recent_map.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation_token.h"

namespace tovan {

// A counter of local agent-task changes, so that a history restoration requested before a live change of a
// task does not overwrite it. In memory only; at most 128 conversations × 256 tasks, least recently used
// evicted first. Eviction errs on the safe side: a token older than an eviction reports a mutation. Ids are
// trimmed.
class ChatAgentTaskMutationGeneration {
 public:
  static constexpr qsizetype kMaxConversations = 128;
  static constexpr qsizetype kMaxTasksPerConversation = 256;

  // Raises the counter and stamps the task with it; nothing for a blank id.
  void recordMutation(const QString& conversationId, const QString& taskId);
  ChatAgentTaskMutationGenerationToken captureConversation(const QString& conversationId) const;
  // Whether the task changed after the token was taken. False for blank ids, another conversation than the
  // token's, and after the conversation was cleared until its next mutation.
  bool hasMutationSince(const QString& conversationId, const QString& taskId,
                        const ChatAgentTaskMutationGenerationToken& token);

  void clearTask(const QString& conversationId, const QString& taskId);
  void clearConversation(const QString& conversationId);
  // Forgets every conversation; the counter keeps its value.
  void clear();

  qint64 generation() const { return m_generation; }

 private:
  struct TaskGeneration {
    qint64 generation = 0;
    bool cleared = false;
  };
  struct ConversationGenerations {
    qint64 evictedThrough = 0;
    bool cleared = false;
    ChatAgentRecentMap<TaskGeneration> tasks;
  };

  ConversationGenerations& conversationFor(const QString& trimmedId);
  static void putTask(ConversationGenerations& record, const QString& trimmedTaskId, TaskGeneration task,
                      qint64 evictionGeneration);

  qint64 m_generation = 0;
  qint64 m_evictedThrough = 0;
  ChatAgentRecentMap<ConversationGenerations> m_conversations;
};

}  // namespace tovan
