#pragma once

#include <QString>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_phase.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression_store.h"

namespace tovan {

class DmMessage;

// A lifecycle report of a task: the fields of an "agent_task.updated" payload and the event time.
struct ChatAgentTaskProgressionInput {
  ChatAgentTaskKey key;
  std::optional<QString> status;
  std::optional<QString> type;
  std::optional<QString> displayEventType;
  std::optional<QString> reason;
  Instant occurredAt;
  std::optional<QString> resultMessageId;
};

// Whether an event may change the task, and the phase the task has afterwards (unchanged on a rejection).
struct ChatAgentTaskProgressionDecision {
  bool accepted = false;
  ChatAgentTaskPhase phase = ChatAgentTaskPhase::waiting;

  friend bool operator==(const ChatAgentTaskProgressionDecision&, const ChatAgentTaskProgressionDecision&) = default;
};

// The phase machine of every agent task the chat store tracks. Phases only move forward, except for one
// provider-busy re-queue (processing back to queued), which sets a queue barrier: until a dispatch report
// later than the barrier, or an answer delta newer than the ones seen before it, the task stays queued.
// In memory only; bounded to 128 conversations × 256 tasks, least recently used evicted first.
class ChatAgentTaskProgression {
 public:
  ChatAgentTaskProgressionDecision acceptTask(const ChatAgentTaskProgressionInput& input);
  // An answer delta of this sequence passed the terminal barrier.
  ChatAgentTaskProgressionDecision acceptAnswerEvidence(const ChatAgentTaskKey& key, qint64 sequence);
  // A history display entry of this display sequence wants to replay the task.
  ChatAgentTaskProgressionDecision acceptRestoration(qint64 sequence, const ChatAgentTaskKey& key);
  // Always accepted with terminal.
  ChatAgentTaskProgressionDecision markTerminal(const ChatAgentTaskKey& key);

  // Primes an untracked task from its stored placeholder (none: nothing), so that stale events cannot move
  // it back: a placeholder completed with a server id marks it terminal, any other gives the phase its
  // "task_status" shows. For a tracked task an equal phase changes nothing and a lower one is rejected.
  void seedFromPlaceholder(const std::optional<DmMessage>& placeholder);

  // Forgets one task.
  void remove(const ChatAgentTaskKey& key) { m_store.remove(key); }
  void clearConversation(const QString& conversationId) { m_store.clearConversation(conversationId); }
  void clear() { m_store.clear(); }

  // The phase of a tracked task, without touching it.
  std::optional<ChatAgentTaskPhase> phaseOf(const ChatAgentTaskKey& key) const;
  // The phase a report asks for.
  static ChatAgentTaskPhase phaseFrom(const ChatAgentTaskProgressionInput& input);

 private:
  struct TaskState {
    ChatAgentTaskPhase phase = ChatAgentTaskPhase::waiting;
    std::optional<Instant> queueBarrierAt;
    std::optional<qint64> lastAnswerSequence;
    std::optional<qint64> barrierAnswerSequence;
    std::optional<qint64> lastRestorationSequence;
    std::optional<qint64> barrierRestorationSequence;

    void clearBarrier();
  };

  ChatAgentTaskProgressionStore<TaskState> m_store;
};

}  // namespace tovan
