#pragma once

#include <QString>
#include <optional>

namespace tovan {

// Outcome of sending a tool-approval or guided-question answer: whether the command was handed to the socket.
struct ChatCommandSendResult {
  bool succeeded = false;
  std::optional<QString> failureCode;  // "LOCAL_SOCKET_UNAVAILABLE" or "LOCAL_SEND_FAILED"
  std::optional<QString> failureMessage;

  static ChatCommandSendResult success();
  // No usable socket, for a tool-approval answer and for a guided-question answer.
  static ChatCommandSendResult toolApprovalSocketUnavailable();
  static ChatCommandSendResult guidedQuestionSocketUnavailable();
  // Sending raised an error; the message is the error's text form.
  static ChatCommandSendResult sendFailed(const QString& errorText);

  friend bool operator==(const ChatCommandSendResult&, const ChatCommandSendResult&) = default;
};

}  // namespace tovan
