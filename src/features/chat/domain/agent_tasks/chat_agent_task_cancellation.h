#pragma once

#include <QString>
#include <optional>

namespace tovan {

class ChatCommandEnvelope;

// What an update says about a cancellation, in index order.
enum class ChatAgentTaskCancellation { none, cancelled, cancelFailed };

// The fields of an update or display snapshot that may report a cancellation.
struct ChatAgentTaskCancellationFields {
  std::optional<QString> cancelStatus;
  std::optional<QString> displayEventType;
  std::optional<QString> status;
  std::optional<QString> type;
};

// First match wins, on trimmed lower-case values: the type ("cancelled"/"canceled", "cancel_failed"); the
// cancel status ("failed" is cancelFailed, then as the type); the display event type (also with the prefix
// "agent_task."); the status (as the type).
ChatAgentTaskCancellation classifyAgentTaskCancellation(const ChatAgentTaskCancellationFields& fields);

// The sealed "agent_task.cancel" command. The caller passes a new UUID v4 as the action id for every attempt.
ChatCommandEnvelope agentTaskCancelCommand(const QString& conversationId, const QString& taskId,
                                           const QString& clientActionId);

}  // namespace tovan
