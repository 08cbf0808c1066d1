/*
 * Builds the outcomes of sending a tool approval or a question answer; failures leave succeeded at
 * its default of false.
 */
#include "features/chat/data/wire/chat_command_send_result.h"

#include "features/chat/model/chat_local_failure_codes.h"

namespace tovan {

ChatCommandSendResult ChatCommandSendResult::success() { return {.succeeded = true}; }

// Uses the same code as guidedQuestionSocketUnavailable(), so only the message tells the two
// apart.
ChatCommandSendResult ChatCommandSendResult::toolApprovalSocketUnavailable() {
  return {.failureCode = QString(chat_failure_codes::kSocketUnavailable),
          .failureMessage = QStringLiteral("本地 WebSocket 未连接，工具审批未发送到服务端。")};
}

ChatCommandSendResult ChatCommandSendResult::guidedQuestionSocketUnavailable() {
  return {.failureCode = QString(chat_failure_codes::kSocketUnavailable),
          .failureMessage = QStringLiteral("本地 WebSocket 未连接，智能体问题回答未发送到服务端。")};
}

// The error text is passed on unchanged as the message.
ChatCommandSendResult ChatCommandSendResult::sendFailed(const QString& errorText) {
  return {.failureCode = QString(chat_failure_codes::kSendFailed), .failureMessage = errorText};
}

}  // namespace tovan
