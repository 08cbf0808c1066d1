#pragma once

#include <QString>

namespace tovan {

// A conversation's agent-task mutation counter as it was when a history request started.
struct ChatAgentTaskMutationGenerationToken {
  QString conversationId;  // trimmed
  qint64 generation = 0;

  friend bool operator==(const ChatAgentTaskMutationGenerationToken&,
                         const ChatAgentTaskMutationGenerationToken&) = default;
};

}  // namespace tovan
