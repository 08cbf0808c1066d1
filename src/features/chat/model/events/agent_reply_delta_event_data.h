#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Payload of "agent_reply.delta": one step of a streamed agent reply.
struct AgentReplyDeltaEventData {
  QString conversationId;
  QString taskId;
  qint64 sequence = 0;  // the step's sequence within the task
  QString replyType;
  QString streamPhase;
  std::optional<QString> deltaText;
  std::optional<QString> accumulatedText;
  std::optional<QString> sourceMessageId;
  std::optional<JsonObject> toolCall;

  // Strict: texts unchanged, "sequence" any number (truncated); TypeError otherwise.
  static AgentReplyDeltaEventData fromJson(const JsonObject& json);

  friend bool operator==(const AgentReplyDeltaEventData&, const AgentReplyDeltaEventData&) = default;
};

}  // namespace tovan
