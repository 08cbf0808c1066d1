#include "features/chat/model/events/message_created_event_data.h"

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

MessageCreatedEventData MessageCreatedEventData::fromJson(const JsonObject& json) {
  const auto id = stringFromJson(json.value(key("id")));
  const auto alternativeId = stringFromJson(json.value(key("message_id")));
  if (id && alternativeId && *id != *alternativeId) {
    throw FormatException(QStringLiteral("Conflicting message.created identity"));
  }
  const std::optional<QString> messageId = id ? id : alternativeId;
  std::optional<QString> clientMessageId = messageId;
  if (json.contains(key("client_message_id"))) {
    const JsonValue& value = json.value(key("client_message_id"));
    if (!value.isString()) throw FormatException(QStringLiteral("Invalid message.created client identity"));
    clientMessageId = value.toString().trimmed();
  }
  const auto syncVersion = optionalStrictIntFromJson(json);
  const auto conversationSeq = strictOptionalInt(json, key("conversation_seq"));
  const auto conversationId = stringFromJson(json.value(key("conversation_id")));
  const auto senderType = stringFromJson(json.value(key("sender_type")));
  const auto contentType = stringFromJson(json.value(key("content_type")));
  const auto content = messageContentFromJson(json.value(key("content")));
  const auto status = stringFromJson(json.value(key("status")));
  const auto createdAt = dateTimeFromJson(json.value(key("created_at")));
  if (!messageId || !conversationId || !clientMessageId || !senderType || !contentType || !content || !status ||
      !createdAt) {
    throw FormatException(QStringLiteral("Invalid message.created payload"));
  }
  return {
      .messageId = *messageId,
      .conversationId = *conversationId,
      .clientMessageId = *clientMessageId,
      .conversationSeq = conversationSeq,
      .syncVersion = syncVersion,
      .senderType = *senderType,
      .senderUserId = stringFromJson(json.value(key("sender_user_id"))),
      .agentReplyType = stringFromJson(json.value(key("agent_reply_type"))),
      .displayName = stringFromJson(json.value(key("display_name"))),
      .remark = stringFromJson(json.value(key("remark"))),
      .avatarUrl = requiredStringFromJson(json.value(key("avatar_url"))),
      .taskId = stringFromJson(json.value(key("task_id"))),
      .contentType = *contentType,
      .content = *content,
      .status = *status,
      .createdAt = *createdAt,
      .failedReasonCode = stringFromJson(json.value(key("failed_reason_code"))),
      .metadata = mapFromJson(json.value(key("metadata"))),
      .attachments = MessageAttachmentRef::listFromJson(json.value(key("attachments"))),
  };
}

}  // namespace tovan
