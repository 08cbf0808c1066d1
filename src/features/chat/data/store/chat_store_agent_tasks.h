#pragma once

#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"

namespace tovan {

// The chat store's agent task state: the terminal barrier that drops late events of finished tasks, the phase
// machine of running tasks, and the mutation generations that drop stale restorations of task displays.
// Changing the task messages themselves is the store's part.
class ChatStoreAgentTasks {
 public:
  // Forgets every task.
  void clear() {
    agentTerminalBarrier.clear();
    agentTaskProgression.clear();
    agentTaskMutations.clear();
  }

  ChatAgentTerminalBarrier agentTerminalBarrier;
  ChatAgentTaskProgression agentTaskProgression;
  ChatAgentTaskMutationGeneration agentTaskMutations;
};

}  // namespace tovan
