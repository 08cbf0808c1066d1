/*
 * Reads a status change that may identify its message by server id, client id or both. Fields are
 * gathered as optionals and checked together before the struct is built.
 */
#include "features/chat/model/events/message_status_updated_event_data.h"

#include "core/errors/format_exception.h"
#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

MessageStatusUpdatedEventData MessageStatusUpdatedEventData::fromJson(const JsonObject& json) {
  JsonValue rawId = json.value(jsonKey("id"));
  // The fallback depends on absence, not on usability: a blank "id" is kept, so "message_id" is
  // not consulted and the message id ends up empty.
  if (rawId.isAbsent()) rawId = json.value(jsonKey("message_id"));
  const auto conversationId = stringFromJson(json.value(jsonKey("conversation_id")));
  const auto messageId = stringFromJson(rawId);
  const auto clientMessageId = stringFromJson(json.value(jsonKey("client_message_id")));
  const auto status = stringFromJson(json.value(jsonKey("status")));
  // Either id is enough, so users of the struct must expect one of the two to be empty.
  if (!conversationId || !status || (!messageId && !clientMessageId)) {
    throw FormatException(QStringLiteral("Invalid message.status_updated payload"));
  }
  return {
      .conversationId = *conversationId,
      .messageId = messageId,
      .clientMessageId = clientMessageId,
      .status = *status,
      .failedReasonCode = stringFromJson(json.value(jsonKey("failed_reason_code"))),
      .metadata = mapFromJson(json.value(jsonKey("metadata"))),
  };
}

}  // namespace tovan
