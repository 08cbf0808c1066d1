#pragma once

#include <QString>
#include <optional>

#include "features/chat/domain/agent_tasks/chat_agent_recent_map.h"

namespace tovan {

class DmMessage;

// The two lanes of reply deltas whose sequences are checked apart.
enum class ChatAgentReplySequenceLane { answer, tool };

// The agent tasks known to be finished, and per task the last accepted reply sequence of each lane: a
// finished task takes no more deltas or updates, and sequences must rise strictly within a lane. In memory
// only; at most 128 conversations × 256 tasks, least recently used evicted first. A task evicted from its
// conversation is forgotten entirely, its terminal mark included. Ids are trimmed.
class ChatAgentTerminalBarrier {
 public:
  static constexpr qsizetype kMaxConversations = 128;
  static constexpr qsizetype kMaxTasksPerConversation = 256;

  // Whether a delta of this sequence may change the task: not when the placeholder is finished, an id is
  // blank, the task is terminal, or the lane already accepted this sequence or a higher one. Records it.
  bool acceptSequence(const QString& conversationId, ChatAgentReplySequenceLane lane,
                      const std::optional<DmMessage>& message, qint64 sequence, const QString& taskId);

  // The placeholder is finished: it has a server id, or its "agent" → "task_status" is "completed",
  // "failed" or "cancelled". False without a message.
  static bool isTerminal(const std::optional<DmMessage>& message);
  // Without touching or adding anything.
  bool isTerminalTask(const QString& conversationId, const QString& taskId) const;
  bool rejectsTaskUpdate(const QString& conversationId, const std::optional<DmMessage>& message,
                         const QString& taskId) const;

  void markTerminal(const QString& conversationId, const QString& taskId);
  // A conversation left without tasks goes too.
  void clearTask(const QString& conversationId, const QString& taskId);
  void clearConversation(const QString& conversationId);
  void clear();

  // Conversation ids from least to most recently used, and a conversation's task ids likewise.
  QStringList conversationIds() const { return m_conversations.keys(); }
  QStringList recentTaskIds(const QString& conversationId) const;

 private:
  struct TaskMarks {
    bool terminal = false;
    std::optional<qint64> answerSequence;
    std::optional<qint64> toolSequence;
  };
  using ConversationTasks = ChatAgentRecentMap<TaskMarks>;

  ConversationTasks& conversationFor(const QString& trimmedId);
  static TaskMarks& touchTask(ConversationTasks& tasks, const QString& trimmedTaskId);

  ChatAgentRecentMap<ConversationTasks> m_conversations;
};

}  // namespace tovan
