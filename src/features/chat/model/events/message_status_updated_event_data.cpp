#include "features/chat/model/events/message_status_updated_event_data.h"

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

MessageStatusUpdatedEventData MessageStatusUpdatedEventData::fromJson(const JsonObject& json) {
  JsonValue rawId = json.value(key("id"));
  if (rawId.isAbsent()) rawId = json.value(key("message_id"));
  const auto conversationId = stringFromJson(json.value(key("conversation_id")));
  const auto messageId = stringFromJson(rawId);
  const auto clientMessageId = stringFromJson(json.value(key("client_message_id")));
  const auto status = stringFromJson(json.value(key("status")));
  if (!conversationId || !status || (!messageId && !clientMessageId)) {
    throw FormatException(QStringLiteral("Invalid message.status_updated payload"));
  }
  return {
      .conversationId = *conversationId,
      .messageId = messageId,
      .clientMessageId = clientMessageId,
      .status = *status,
      .failedReasonCode = stringFromJson(json.value(key("failed_reason_code"))),
      .metadata = mapFromJson(json.value(key("metadata"))),
  };
}

}  // namespace tovan
