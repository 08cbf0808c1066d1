#pragma once

#include <QString>

namespace tovan {

class ChatCommandEnvelope;

// The sealed "agent_tool_approval.answer" command. The caller passes a new UUID v4 as the action id for every
// answer.
ChatCommandEnvelope agentToolApprovalAnswerCommand(const QString& approvalRequestId, const QString& conversationId,
                                                   const QString& decision, const QString& taskId,
                                                   const QString& clientActionId);

}  // namespace tovan
