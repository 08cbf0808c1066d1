// The three agent commands: a tool-approval answer, a guided-question answer and a task cancellation. None
// changes the store; none raises to its caller.
#include <exception>

#include "core/identity/uuid_v4.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/domain/agent_interaction/guided_question_submission.h"
#include "features/chat/domain/agent_interaction/tool_approval_answer_command.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_cancellation.h"
#include "features/chat/model/commands/chat_command_envelope.h"

namespace tovan {

namespace {

// fromUtf8 copies the bytes, so the text outlives the exception it came from.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

// Success means that sendCommand finished without throwing; it says nothing about how the server
// judged the answer. The id is generated per call, so answering again sends a command with a
// different id.
QCoro::Task<ChatCommandSendResult> LiveChatRepository::answerAgentToolApproval(QString approvalRequestId,
                                                                               QString conversationId, QString decision,
                                                                               QString taskId) {
  // Checked before the command is built, so a closed socket has its own result. An exception
  // during the send comes back as sendFailed with the error text instead.
  if (!d->socketClient->isConnected()) co_return ChatCommandSendResult::toolApprovalSocketUnavailable();
  const ChatCommandEnvelope command =
      agentToolApprovalAnswerCommand(approvalRequestId, conversationId, decision, taskId, newUuidV4());
  try {
    co_await d->socketClient->sendCommand(command);
  } catch (const std::exception& error) {
    co_return ChatCommandSendResult::sendFailed(errorText(error));
  }
  co_return ChatCommandSendResult::success();
}

// Works like the approval answer, except that the answers and the free text are first joined in
// one submission, which builds the command itself. The command id is again new on each call.
QCoro::Task<ChatCommandSendResult> LiveChatRepository::answerAgentQuestion(QList<GuidedQuestionAnswer> answers,
                                                                           QString content, QString conversationId,
                                                                           QString taskId) {
  if (!d->socketClient->isConnected()) co_return ChatCommandSendResult::guidedQuestionSocketUnavailable();
  const GuidedQuestionSubmission submission{.content = content, .answers = answers};
  const ChatCommandEnvelope command = submission.toCommand(conversationId, taskId, newUuidV4());
  try {
    co_await d->socketClient->sendCommand(command);
  } catch (const std::exception& error) {
    co_return ChatCommandSendResult::sendFailed(errorText(error));
  }
  co_return ChatCommandSendResult::success();
}

// The action id comes from the caller instead of being generated here, so a repeated cancel can
// carry the same id. The placeholder is left alone: its status moves when a task update routed as
// cancelling, cancelled or cancelFailed reaches applyAgentTaskUpdate.
QCoro::Task<AgentTaskCancelSendResult> LiveChatRepository::cancelAgentTask(QString clientActionId,
                                                                           QString conversationId, QString taskId) {
  if (!d->socketClient->isConnected()) co_return AgentTaskCancelSendResult::socketUnavailable();
  const ChatCommandEnvelope command = agentTaskCancelCommand(conversationId, taskId, clientActionId);
  try {
    co_await d->socketClient->sendCommand(command);
  } catch (const std::exception& error) {
    co_return AgentTaskCancelSendResult::sendFailed(errorText(error));
  }
  co_return AgentTaskCancelSendResult::success();
}

}  // namespace tovan
