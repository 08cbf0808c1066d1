#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Payload of "message.status_updated": the server's status change of a message.
struct MessageStatusUpdatedEventData {
  QString conversationId;
  std::optional<QString> messageId;
  std::optional<QString> clientMessageId;
  QString status;
  std::optional<QString> failedReasonCode;
  std::optional<JsonObject> metadata;

  // The message id is "id", or "message_id" when "id" is missing or null. Throws FormatException
  // "Invalid message.status_updated payload" without a conversation id, a status, or both ids.
  static MessageStatusUpdatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const MessageStatusUpdatedEventData&, const MessageStatusUpdatedEventData&) = default;
};

}  // namespace tovan
