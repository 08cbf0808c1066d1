#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_update_route.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

struct AgentReplyDeltaEventData;
struct AgentTaskUpdatedEventData;

// The chat store's agent tasks: one placeholder message per task, grown by the streamed reply and the task's
// status, and one process-event message per tool-approval request. Every change passes the terminal barrier
// (late events of finished tasks are dropped) and the phase machine of running tasks first; the mutation
// generations drop restorations of task displays that a live event overtook.
class ChatStoreAgentTasks {
 public:
  // What the agent tasks need from the store.
  struct Port {
    // The conversation's messages; empty when it has none.
    std::function<QList<DmMessage>(const QString& conversationId)> conversationMessages;
    // Inserts or replaces a task message, matching by client message id first; neither saves nor emits.
    std::function<void(const DmMessage& message)> upsertMessage;
    // Replaces the conversation's messages (an empty list drops the conversation's entry); neither saves nor
    // emits.
    std::function<void(const QString& conversationId, const QList<DmMessage>& messages)> replaceMessages;
    std::function<Instant()> now;
    // Emits and saves as the decision says.
    std::function<void(ChatAgentTaskPersistence decision)> persist;
  };

  explicit ChatStoreAgentTasks(Port port);
  ChatStoreAgentTasks(const ChatStoreAgentTasks&) = delete;
  ChatStoreAgentTasks& operator=(const ChatStoreAgentTasks&) = delete;

  // "agent_task.updated" and "agent_reply.delta": applied, recorded as a mutation of the task, then persisted.
  void handleTaskUpdated(const AgentTaskUpdatedEventData& update, const Instant& occurredAt);
  void handleReplyDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt);

  // The restored snapshot without the placeholders that can no longer finish; their tasks are finished here.
  FriendDmSnapshot sanitizeRestored(const FriendDmSnapshot& restored, const Instant& at);
  // Replays the agent task displays of a latest history page through the handlers, each unless a live event
  // changed its task since the token was captured. Neither saves nor emits.
  void restoreTaskDisplays(const QString& conversationId, const QList<ChatAgentTaskDisplay>& displays,
                           const Instant& at, const ChatAgentTaskMutationGenerationToken& token);
  ChatAgentTaskMutationGenerationToken captureConversation(const QString& conversationId) const;

  // A task finished by a stored message: later events of it are dropped and restorations captured before skip it.
  void finishByMessage(const ChatAgentTaskKey& key);
  // Forgets a task (its message was deleted), a conversation or every task.
  void clearTask(const ChatAgentTaskKey& key);
  void clearConversation(const QString& conversationId);
  void clear();

 private:
  // The handlers without the mutation record and persistence; an authoritative restoration skips seeding the
  // phase machine and the placeholder's terminal check. Whether the messages changed.
  bool applyReplyDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt, bool authoritative);
  bool applyAnswerDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt, bool authoritative);
  bool applyToolDelta(const AgentReplyDeltaEventData& delta, const Instant& occurredAt, bool authoritative);
  ChatAgentTaskPersistence applyTaskUpdate(const AgentTaskUpdatedEventData& update, const Instant& occurredAt,
                                           bool authoritative);
  std::optional<DmMessage> findPlaceholder(const QString& conversationId, const QString& taskId) const;
  std::optional<DmMessage> findMessage(const QString& conversationId, const QString& clientMessageId) const;
  void upsertPlaceholder(const AgentTaskUpdatedEventData& update, const Instant& occurredAt, const QString& status,
                         const std::optional<QString>& playbackLiveRevision = std::nullopt);
  // Marks the task finished, closes its process events, and keeps its placeholder as sent (with text, or
  // "任务失败" when it failed) or removes it.
  void finishPlaceholder(const AgentTaskUpdatedEventData& update, bool failed, const QString& status,
                         const std::optional<QString>& failedReasonCode);
  void finishProcessEventMessages(const AgentTaskUpdatedEventData& update, const QString& status,
                                  const std::optional<QString>& failedReasonCode);
  void markTerminal(const ChatAgentTaskKey& key);

  Port m_port;
  ChatAgentTerminalBarrier m_terminalBarrier;
  ChatAgentTaskProgression m_progression;
  ChatAgentTaskMutationGeneration m_mutations;
};

}  // namespace tovan
