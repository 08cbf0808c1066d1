/*
 * Gives the outcome of three agent commands: answering a tool approval, answering a question and
 * cancelling a task. Each completes with a fixed result that reports the socket as unavailable, so
 * the caller gets a value to inspect rather than an exception.
 */
#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Sends "agent_tool_approval.answer"; never raises.
QCoro::Task<ChatCommandSendResult> LiveChatRepository::answerAgentToolApproval(QString approvalRequestId,
                                                                               QString conversationId, QString decision,
                                                                               QString taskId) {
  Q_UNUSED(approvalRequestId);
  Q_UNUSED(conversationId);
  Q_UNUSED(decision);
  Q_UNUSED(taskId);
  co_return ChatCommandSendResult::toolApprovalSocketUnavailable();
}

// Sends "agent_question.answer"; never raises.
QCoro::Task<ChatCommandSendResult> LiveChatRepository::answerAgentQuestion(QList<GuidedQuestionAnswer> answers,
                                                                           QString content, QString conversationId,
                                                                           QString taskId) {
  Q_UNUSED(answers);
  Q_UNUSED(content);
  Q_UNUSED(conversationId);
  Q_UNUSED(taskId);
  // The same result type as for a tool approval but from its own factory, which keeps the two
  // kinds of answer apart.
  co_return ChatCommandSendResult::guidedQuestionSocketUnavailable();
}

// Sends "agent_task.cancel"; never raises.
QCoro::Task<AgentTaskCancelSendResult> LiveChatRepository::cancelAgentTask(QString clientActionId,
                                                                           QString conversationId, QString taskId) {
  Q_UNUSED(clientActionId);
  Q_UNUSED(conversationId);
  Q_UNUSED(taskId);
  // Cancelling has a result type of its own, so callers cannot handle it together with the two
  // answers above.
  co_return AgentTaskCancelSendResult::socketUnavailable();
}

}  // namespace tovan
