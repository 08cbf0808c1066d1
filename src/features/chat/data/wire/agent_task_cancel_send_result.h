#pragma once

#include <QString>
#include <optional>

namespace tovan {

// Outcome of sending a task cancellation: whether the command was handed to the socket.
struct AgentTaskCancelSendResult {
  bool succeeded = false;
  std::optional<QString> failureCode;  // "LOCAL_SOCKET_UNAVAILABLE" or "LOCAL_SEND_FAILED"
  std::optional<QString> failureMessage;

  static AgentTaskCancelSendResult success();
  static AgentTaskCancelSendResult socketUnavailable();
  // Sending raised an error; the message is the error's text form.
  static AgentTaskCancelSendResult sendFailed(const QString& errorText);

  friend bool operator==(const AgentTaskCancelSendResult&, const AgentTaskCancelSendResult&) = default;
};

}  // namespace tovan
