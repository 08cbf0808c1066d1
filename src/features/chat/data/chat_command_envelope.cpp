/*
 * Pairs a command name with its payload and writes both as an object with "command" and "data".
 * For sealed commands the payload passes through the supplied sealer first, and the others are
 * written as they are.
 */
#include "features/chat/data/chat_command_envelope.h"

#include "features/chat/data/agent_question_answer_command_payload.h"
#include "features/chat/data/agent_task_cancel_command_payload.h"
#include "features/chat/data/agent_tool_approval_answer_command_payload.h"
#include "features/chat/data/message_send_command_payload.h"

namespace tovan {

ChatCommandEnvelope::ChatCommandEnvelope(QString command, std::shared_ptr<const ChatCommandPayload> payload)
    : m_command(std::move(command)), m_payload(std::move(payload)) {}

JsonObject ChatCommandEnvelope::toJson() const {
  return {{QStringLiteral("command"), m_command}, {QStringLiteral("data"), m_payload->toJson()}};
}

bool ChatCommandEnvelope::isSealedCommand(QStringView command) {
  // The payload-protection policy's list of websocket commands; SensitivePayloadPolicy::
  // shouldProtectWebSocketCommand answers the same and can take over here.
  const QStringView name = command.trimmed();
  // The match is case-sensitive and ignores spaces around the name, though the envelope still
  // sends the name untrimmed.
  return name == MessageSendCommandPayload::kCommand || name == AgentQuestionAnswerCommandPayload::kCommand ||
         name == AgentToolApprovalAnswerCommandPayload::kCommand || name == AgentTaskCancelCommandPayload::kCommand;
}

// Both parameters are taken by value so that the coroutine frame owns them while the sealer is
// awaited.
QCoro::Task<JsonObject> ChatCommandEnvelope::toWireJson(ChatCommandEnvelope envelope, ChatCommandSealer sealer) {
  if (!envelope.isSealed()) co_return envelope.toJson();
  JsonObject sealed = co_await sealer(envelope.m_payload->toJson());
  // Just the payload is replaced by the sealer's result; the command name stays readable beside
  // it.
  co_return JsonObject{{QStringLiteral("command"), envelope.m_command}, {QStringLiteral("data"), sealed}};
}

}  // namespace tovan
