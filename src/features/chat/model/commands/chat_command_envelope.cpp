/*
 * Pairs a command name with its payload and builds the frame's JSON, where the name alone decides
 * whether the data is sealed. toWireJson gives the form for the wire, while toJson shows the data
 * in clear even for a sealed command.
 */
#include "features/chat/model/commands/chat_command_envelope.h"

#include "core/network/sensitive_payload_policy.h"

namespace tovan {

// The payload must not be null, since toJson and payload() dereference it unchecked.
ChatCommandEnvelope::ChatCommandEnvelope(QString command, std::shared_ptr<const ChatCommandPayload> payload)
    : m_command(std::move(command)), m_payload(std::move(payload)) {}

JsonObject ChatCommandEnvelope::toJson() const {
  return {{QStringLiteral("command"), m_command}, {QStringLiteral("data"), m_payload->toJson()}};
}

bool ChatCommandEnvelope::isSealedCommand(QStringView command) {
  return SensitivePayloadPolicy::shouldProtectWebSocketCommand(command.toString());
}

// Both parameters are taken by value so that they live in the coroutine's frame and outlast the
// co_await.
QCoro::Task<JsonObject> ChatCommandEnvelope::toWireJson(ChatCommandEnvelope envelope, ChatCommandSealer sealer) {
  if (!envelope.isSealed()) co_return envelope.toJson();
  JsonObject sealed = co_await sealer(envelope.m_payload->toJson());
  co_return JsonObject{{QStringLiteral("command"), envelope.m_command}, {QStringLiteral("data"), sealed}};
}

}  // namespace tovan
