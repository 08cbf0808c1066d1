/*
 * Packs the decision on a tool approval into a command envelope.
 */
#include "features/chat/domain/agent_interaction/tool_approval_answer_command.h"

#include "features/chat/model/commands/agent_tool_approval_answer_command_payload.h"
#include "features/chat/model/commands/chat_command_envelope.h"

namespace tovan {

ChatCommandEnvelope agentToolApprovalAnswerCommand(const QString& approvalRequestId, const QString& conversationId,
                                                   const QString& decision, const QString& taskId,
                                                   const QString& clientActionId) {
  // The payload takes the ids in a different order than this function. All five are strings, so
  // the compiler would not notice a swap.
  return ChatCommandEnvelope::of(
      AgentToolApprovalAnswerCommandPayload(conversationId, taskId, approvalRequestId, clientActionId, decision));
}

}  // namespace tovan
