/*
 * Builds the outcomes of sending a task cancellation, where a failure carries both a code and a
 * message.
 */
#include "features/chat/data/wire/agent_task_cancel_send_result.h"

#include "features/chat/model/chat_local_failure_codes.h"

namespace tovan {

AgentTaskCancelSendResult AgentTaskCancelSendResult::success() { return {.succeeded = true}; }

AgentTaskCancelSendResult AgentTaskCancelSendResult::socketUnavailable() {
  // succeeded is not named here and keeps its default of false, as in sendFailed().
  return {.failureCode = QString(chat_failure_codes::kSocketUnavailable),
          .failureMessage = QStringLiteral("本地 WebSocket 未连接，智能体任务取消未发送到服务端。")};
}

AgentTaskCancelSendResult AgentTaskCancelSendResult::sendFailed(const QString& errorText) {
  return {.failureCode = QString(chat_failure_codes::kSendFailed), .failureMessage = errorText};
}

}  // namespace tovan
